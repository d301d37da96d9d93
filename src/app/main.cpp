#include <iostream>

#include "app/InstallCheck.h"
#include "app/WizardMain.h"
#include "util/FirstStart.h"

int main(int argc, char** argv) {
    // Before the object server reads the user's data folder.
    SeedDemoOnFirstStart();
    if (const auto program = CheckInstallRequest(argc, argv))
        return RunInstallCheck(argc, argv, *program, std::cout, std::cerr);
    return RunWizardProgram(argc, argv);
}
