/*
 * Keeps the single-VQ and numbered text of each per-VQ load line together in one table, looked up
 * by id. LoadMessage picks a form from the device count and fills it through FillPrintf, putting
 * the 1-based VQ number ahead of the caller's arguments whenever the numbered form is used.
 * WinkFailedMessage does not use the table; it builds its text directly from the VQ's position,
 * its Sarvik ID and the failure kind.
 */
#include "load/LoadMessages.h"

namespace {

// One row of kMessages, pairing an id with both of its forms; nothing sorts or indexes the rows,
// so lookup is a linear scan.
struct Entry {
    LoadMsg id;
    LoadMessageForms forms;
};

// One place for both forms. An entry whose forms are the same text has no
// VQ in it.
const Entry kMessages[] = {
    {LoadMsg::SarvikIdFailed,
     {"Error: Failed to set sarvik ID of the VQ because of the error below:\r\n%s",
      "Error: Failed to set sarvik ID of VQ #%d because of the error below:\r\n%s"}},
    {LoadMsg::NoSarvikId,
     {"Error: The batch list holds no Sarvik ID for the VQ.",
      "Error: The batch list holds no Sarvik ID for VQ #%d."}},
    {LoadMsg::NoDevice,
     {"Error: There is no temporary device for the VQ.", "Error: There is no temporary device for VQ #%d."}},
    {LoadMsg::ImageMissing,
     {"Error: Cannot load application image into any devices\r\nbecause the file %s\r\nis invalid",
      "Error: Cannot load application image into any devices\r\nbecause the file %s\r\nis invalid"}},
    {LoadMsg::ImagePathFailed,
     {"Error: Failed to set the app image path of the VQ because of the error below:\r\n%s",
      "Error: Failed to set the app image path of VQ #%d because of the error below:\r\n%s"}},
    {LoadMsg::LoadingImage,
     {"Loading application image to the VQ...", "Loading application image to VQ #%d..."}},
    {LoadMsg::ImageRetry,
     {"Retry loading application image to VQ #%d. Retry #%d",
      "Retry loading application image to VQ #%d. Retry #%d"}},
    {LoadMsg::ImageFailed,
     {"Error: Failed to load into the VQ because of the error below:\r\n%s",
      "Error: Failed to load into VQ #%d because of the error below:\r\n%s"}},
    {LoadMsg::ImageLoaded,
     {"Loaded application image to the VQ successfully.",
      "Loaded application image to VQ #%d successfully."}},
    {LoadMsg::LoadingCps, {"Loading default CPs into the VQ...", "Loading default CPs into VQ #%d..."}},
    {LoadMsg::CpsFailed,
     {"Error: Failed to load default CPs into the VQ because of the error below:\r\n%s",
      "Error: Failed to load default CPs into VQ #%d because of the error below:\r\n%s"}},
    {LoadMsg::CpsLoaded,
     {"Loaded the default CPs into the VQ successfully.",
      "Loaded the default CPs into VQ #%d successfully."}},
    {LoadMsg::Commissioning, {"Commissioning the VQ...", "Commissioning VQ #%d..."}},
    {LoadMsg::CommissionFailed,
     {"Error: Failed to commission the VQ because of the error below:\r\n%s",
      "Error: Failed to commission VQ #%d because of the error below:\r\n%s"}},
    {LoadMsg::Commissioned, {"Commissioned the VQ successfully.", "Commissioned VQ #%d successfully."}},
    {LoadMsg::OnlineFailed,
     {"Error: Failed to put the VQ to online state because of the error below:\r\n%s",
      "Error: Failed to put VQ #%d to online state because of the error below:\r\n%s"}},
    {LoadMsg::Disabling,
     {"Disabling all Verdane Objects of the VQ...", "Disabling all Verdane Objects of VQ #%d..."}},
    {LoadMsg::DisableFailed,
     {"Error: Failed to disable all Verdane objects of the VQ because of the error below:\r\n%s",
      "Error: Failed to disable all Verdane objects of VQ #%d because of the error below:\r\n%s"}},
    {LoadMsg::LoadingEventList, {"Loading event list into the VQ...", "Loading event list into VQ #%d..."}},
    {LoadMsg::EventListLoaded,
     {"Loaded event list into the VQ successfully.", "Loaded event list into VQ #%d successfully."}},
    {LoadMsg::EventListFailed,
     {"Error: Failed to load the event list to the VQ because of the error below:\r\n%s",
      "Error: Failed to load the event list to VQ #%d because of the error below:\r\n%s"}},
    {LoadMsg::LoadingProgram,
     {"Loading interpreted program into the VQ...", "Loading interpreted program into VQ #%d..."}},
    {LoadMsg::ProgramLoaded,
     {"Loaded interpreter program into the VQ successfully.",
      "Loaded interpreter program into VQ #%d successfully."}},
    {LoadMsg::ProgramFailed,
     {"Error: Failed to load the interpreted program to the VQ because of the error below:\r\n%s",
      "Error: Failed to load the interpreted program to VQ #%d because of the error below:\r\n%s"}},
    {LoadMsg::LoadingDefaultProgram,
     {"Loading default interpreted program into the VQ...",
      "Loading default interpreted program into VQ #%d..."}},
    {LoadMsg::DefaultProgramLoaded,
     {"Loaded default interpreter program into the VQ successfully.",
      "Loaded default interpreter program into VQ #%d successfully."}},
    {LoadMsg::DefaultProgramFailed,
     {"Error: Failed to load the default interpreted program to the VQ because of the error below:\r\n%s",
      "Error: Failed to load the default interpreted program to VQ #%d because of the error below:\r\n%s"}},
    {LoadMsg::LoadingDatabase, {"Loading database into the VQ...", "Loading database into VQ #%d..."}},
    {LoadMsg::DownloadFailed,
     {"Error: The VQ could not be downloaded.  File Transfer Error #%d",
      "Error: VQ #%d could not be downloaded.  File Transfer Error #%d"}},
    {LoadMsg::DatabaseFailed,
     {"Error: Failed to load database into the VQ because of the error below:\r\n%s",
      "Error: Failed to load database into VQ #%d because of the error below:\r\n%s"}},
    {LoadMsg::DatabaseLoaded,
     {"Loaded database into the VQ successfully.", "Loaded database into VQ #%d successfully."}},
    {LoadMsg::ReEnabling,
     {"Re-Enabling VQ Verdane Object of the VQ...", "Re-Enabling VQ Verdane Object of VQ #%d..."}},
    {LoadMsg::ReEnableFailed,
     {"Error: Failed to enable the RQ object of the VQ because of the error below:\r\n%s",
      "Error: Failed to enable the RQ object of VQ #%d because of the error below:\r\n%s"}},
    {LoadMsg::PuttingOffline, {"Putting the VQ offline...", "Putting VQ #%d offline..."}},
    {LoadMsg::OfflineFailed,
     {"Error: Failed to turn the VQ offline because of the error below:\r\n%s",
      "Error: Failed to turn VQ #%d offline because of the error below:\r\n%s"}},
    {LoadMsg::NodeRestored,
     {"Enabled the node object of the VQ again and put the VQ offline after the %s.",
      "Enabled the node object of VQ #%d again and put the VQ offline after the %s."}},
    {LoadMsg::NodeEnabledAfterStop,
     {"Enabled the node object of the VQ again after the %s.",
      "Enabled the node object of VQ #%d again after the %s."}},
    {LoadMsg::OfflineAfterStop, {"Put the VQ offline after the %s.", "Put VQ #%d offline after the %s."}},
    {LoadMsg::RestoreEnableFailed,
     {"Error: Failed to enable the node object of the VQ again after the %s because of the error "
      "below:\r\n%s",
      "Error: Failed to enable the node object of VQ #%d again after the %s because of the error "
      "below:\r\n%s"}},
    {LoadMsg::RestoreOfflineFailed,
     {"Error: Failed to put the VQ offline after the %s because of the error below:\r\n%s",
      "Error: Failed to put VQ #%d offline after the %s because of the error below:\r\n%s"}},
};

}  // namespace

// Returns the first entry whose id matches. An id with no row yields two empty texts, which
// FillPrintf turns into an empty string.
LoadMessageForms LoadMessageText(LoadMsg id) {
    for (const Entry& e : kMessages)
        if (e.id == id) return e.forms;
    return {"", ""};
}

// Copies the format one character at a time and swaps each %d or %s for the next argument as text,
// so "%d" takes a string as readily as a number. Arguments are appended and never rescanned, so a
// '%' inside one stays as it is. Other sequences, such as "%%" or "%x", are copied unchanged.
QString FillPrintf(const char* format, const QStringList& args) {
    const QString f = QString::fromUtf8(format);
    QString out;
    qsizetype next = 0;
    for (qsizetype k = 0; k < f.size(); ++k) {
        // The k + 1 bound leaves a '%' at the very end of the format as a plain character.
        if (f[k] == QLatin1Char('%') && k + 1 < f.size() &&
            (f[k + 1] == QLatin1Char('d') || f[k + 1] == QLatin1Char('s'))) {
            // A placeholder with no argument left is dropped from the output, but it still counts,
            // so later arguments do not shift into it. Extra arguments are ignored.
            if (next < args.size()) out += args[next];
            ++next;
            // Skips the 'd' or 's' so it is not copied after the argument.
            ++k;
            continue;
        }
        out += f[k];
    }
    return out;
}

// For example, with deviceCount 3, i 1, DatabaseFailed and args {"timeout"}, the numbered form
// becomes "Error: Failed to load database into VQ #2 because of the error below:\r\ntimeout". For
// ImageRetry with i 0 and args {"2"}, both %d are filled: "Retry loading application image to VQ
// #1. Retry #2".
QString LoadMessage(LoadMsg id, int deviceCount, int i, const QStringList& args) {
    const LoadMessageForms forms = LoadMessageText(id);
    // The retry note is numbered even for a single VQ; the missing-image line
    // names no VQ at all.
    if (id == LoadMsg::ImageRetry)
        return FillPrintf(forms.numbered, QStringList{QString::number(i + 1)} + args);
    // Both forms of this entry are the same text, and its only placeholder is the path, so the
    // caller's arguments go in without a VQ number.
    if (id == LoadMsg::ImageMissing) return FillPrintf(forms.single, args);
    // Only a count of exactly 1 selects the single form; any other count, including 0, gets the
    // numbered form and the number i + 1.
    if (deviceCount == 1) return FillPrintf(forms.single, args);
    return FillPrintf(forms.numbered, QStringList{QString::number(i + 1)} + args);
}

// With one VQ the unit is named by its Sarvik ID alone; otherwise by its 1-based position and its
// ID, for example "VQ #3 (Sarvik ID 12)" for i 2.
QString WinkFailedMessage(int i, int count, const QString& sarvikId, WinkFailure why,
                          const QString& description) {
    const QString vq = count == 1 ? QStringLiteral("The VQ with Sarvik ID %1").arg(sarvikId)
                                  : QStringLiteral("VQ #%1 (Sarvik ID %2)").arg(i + 1).arg(sarvikId);
    switch (why) {
        case WinkFailure::NoAnswer:
            return vq + QStringLiteral(" could not be winked: it did not answer.");
        case WinkFailure::NotBound:
            return vq + QStringLiteral(" could not be winked: its Sarvik ID could not be set.");
        // Other, like any value outside the three listed, falls through to the closing line, and
        // only there is description used; the first two kinds ignore it.
        case WinkFailure::Other:
            break;
    }
    return vq + QStringLiteral(" could not be winked because of the error below:\n") + description;
}
