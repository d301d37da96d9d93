/*
 * Finds the server's data folder and reads and writes its catalog of networks, networks.json, a
 * JSON object whose "networks" array holds name/folder pairs. ReadCatalog treats a file it cannot
 * open as an empty list and turns any parse or shape error into kErrCorruptDatabase. WriteCatalog
 * builds the JSON and passes it to WriteFileAtomically, which writes a temporary file, syncs it
 * and renames it over the catalog.
 */
#include "catalog.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "ovx/errors.h"

namespace ovx::detail {

namespace fs = std::filesystem;

// Tried in order: OVX_HOME as given, XDG_DATA_HOME/ovx, HOME/.local/share/ovx, the passwd home,
// then a temp folder; empty variables are skipped. Example: OVX_HOME unset and XDG_DATA_HOME="/d"
// gives "/d/ovx".
std::string DefaultDataFolder() {
    if (const char* home = std::getenv("OVX_HOME"); home && *home) return home;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::string(xdg) + "/ovx";
    if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.local/share/ovx";
    // Without HOME, the account's own home still; never a folder that every
    // user of the machine shares.
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir)
        return std::string(pw->pw_dir) + "/.local/share/ovx";
    // Last resort, kept apart per account: uid 1000 gives "<temp>/ovx-1000".
    return (fs::temp_directory_path() / ("ovx-" + std::to_string(::getuid()))).string();
}

std::vector<CatalogEntry> ReadCatalog(const std::string& dataFolder) {
    const std::string path = dataFolder + "/networks.json";
    std::ifstream in(path);
    // A missing catalog means no networks are registered, not an error.
    if (!in) return {};
    std::vector<CatalogEntry> out;
    try {
        const auto j = nlohmann::json::parse(in);
        // at() and get() throw on a missing key or wrong type; the catch below reports either as a
        // damaged list.
        for (const auto& e : j.at("networks"))
            out.push_back({e.at("name").get<std::string>(), e.at("folder").get<std::string>()});
    } catch (const std::exception& e) {
        throw Error(kErrCorruptDatabase, "The network list " + path + " is damaged: " + e.what());
    }
    return out;
}

void WriteFileAtomically(const std::string& path, const std::string& bytes) {
    // The pid suffix keeps two processes writing the same catalog from sharing one temporary file.
    const std::string tmp = path + ".tmp" + std::to_string(::getpid());
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << bytes;
        out.flush();
        // On a failed write the partial temporary file is removed and the target is left
        // untouched.
        if (!out) {
            std::error_code ec;
            out.close();
            fs::remove(tmp, ec);
            throw Error(kErrIo, "Cannot write " + tmp);
        }
    }
    // Reopened only to reach a descriptor for fsync; a failed open or sync is not reported.
    if (FILE* f = std::fopen(tmp.c_str(), "rb")) {
        ::fsync(fileno(f));
        std::fclose(f);
    }
    std::error_code ec;
    fs::rename(tmp, path, ec);
    if (ec) {
        fs::remove(tmp, ec);
        throw Error(kErrIo, "Cannot replace " + path);
    }
}

void WriteCatalog(const std::string& dataFolder, const std::vector<CatalogEntry>& entries) {
    std::error_code ec;
    // A failure here is ignored; a folder that cannot be made shows up as kErrIo from the write.
    fs::create_directories(dataFolder, ec);
    nlohmann::json j;
    j["networks"] = nlohmann::json::array();
    for (const auto& e : entries) j["networks"].push_back({{"name", e.name}, {"folder", e.folder}});
    WriteFileAtomically(dataFolder + "/networks.json", j.dump(2) + "\n");
}

}  // namespace ovx::detail
