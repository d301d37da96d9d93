/*
 * Imports a JSON site description into a new network folder in two stages. Planner reads and
 * checks the whole file into a Plan, and Checker turns each bad shape into a SiteError that names
 * the file and the JSON path of the fault; nothing is written until the plan is complete. Write
 * then replays the plan into a Store: channels, templates, the subsystem tree, then devices and
 * routers in the order subsystems first list them, and the host last. ImportSite ties these
 * together. It builds the database under a temporary name, renames it into place, and registers
 * the network in the catalog only after that, removing what it made when a step fails.
 */
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>

#include "catalog.h"
#include "ovx/site.h"
#include "store.h"
#include "xif.h"

namespace ovxsite {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace ovx::detail;

namespace {

// Extension key that holds a device's home subsystem handle. Write adds it from "home", so
// MakeDevice refuses a device that gives both "home" and this key itself, in any letter case.
constexpr const char* kHomeKey = "Quillane_KTW_SubsysHndl";
// Program ID given to a host built from the "host" entry when that entry has neither its own
// program_id nor a template.
constexpr const char* kHostProgramId = "0000000000000001";

struct Plan;

// Wraps the JSON type checks used while planning. Every failure goes through Fail, so each error
// names the site file and a slash path into the JSON, such as "/templates/2/name".
class Checker {
public:
    explicit Checker(std::string file) : file_(std::move(file)) {}
    [[noreturn]] void Fail(const std::string& at, const std::string& what) const {
        // An empty path is shown as "/", the root of the site.
        throw SiteError(file_ + ": at " + (at.empty() ? "/" : at) + ": " + what);
    }
    // Fails both when obj is not an object and when the key is absent, so callers can chain Need
    // into Text or Int without checking the shape first.
    const json& Need(const json& obj, const std::string& at, const char* key) const {
        if (!obj.is_object()) Fail(at, "expected an object");
        auto it = obj.find(key);
        if (it == obj.end()) Fail(at, std::string("\"") + key + "\" is missing");
        return *it;
    }
    std::string Text(const json& v, const std::string& at) const {
        if (!v.is_string()) Fail(at, "expected a text");
        return v.get<std::string>();
    }
    int Int(const json& v, const std::string& at) const {
        if (!v.is_number_integer()) Fail(at, "expected an integer");
        const auto i = v.get<std::int64_t>();
        // JSON integers are read as 64 bits; a value outside the int32 range, e.g. 3000000000, is
        // refused here rather than cut down by the cast.
        if (i < INT32_MIN || i > INT32_MAX) Fail(at, "does not fit in 32 bits");
        return static_cast<int>(i);
    }
    // Yields a Value holding either a string or an int32; booleans, floats, null, lists and
    // objects are refused.
    ovx::Value Val(const json& v, const std::string& at) const {
        if (v.is_string()) return v.get<std::string>();
        if (v.is_number_integer()) return static_cast<std::int32_t>(Int(v, at));
        Fail(at, "expected an integer or a text");
    }
    // A missing key yields one shared empty list, so optional lists need no separate presence
    // check; a present key of another type fails at at/key.
    const json& Array(const json& obj, const std::string& at, const char* key) const {
        static const json empty = json::array();
        auto it = obj.find(key);
        if (it == obj.end()) return empty;
        if (!it->is_array()) Fail(at + "/" + key, "expected a list");
        return *it;
    }
    // Each entry needs a "name"; "type" defaults to empty and "node_object" to false. The list
    // order is kept as the NV order that the Store later saves as idx.
    std::vector<TemplateNv> Nvs(const json& list, const std::string& at) const {
        if (!list.is_array()) Fail(at, "expected a list of network variables");
        std::vector<TemplateNv> out;
        for (std::size_t i = 0; i < list.size(); ++i) {
            const std::string p = at + "/" + std::to_string(i);
            TemplateNv nv{Text(Need(list[i], p, "name"), p + "/name"), "", false};
            if (list[i].contains("type")) nv.type = Text(list[i]["type"], p + "/type");
            if (list[i].contains("node_object")) {
                if (!list[i]["node_object"].is_boolean()) Fail(p + "/node_object", "expected true or false");
                nv.nodeObject = list[i]["node_object"].get<bool>();
            }
            out.push_back(nv);
        }
        return out;
    }
    const std::string& File() const { return file_; }

private:
    std::string file_;
};

// One planned device: the record handed to Store::AddDevice, its raw home path, and the JSON path
// of its definition, used for error messages after planning.
struct DevicePlan {
    Store::NewDevice d;
    std::string home;  // dotted path, resolved once subsystems exist
    std::string at;
};
struct RouterPlan {
    std::string name;
    int nearCh = 0, farCh = 0;
};
// Members are held as lower-case names, and Sub has already checked each against the plan's
// indexes before Write runs.
struct SubPlan {
    std::string name;
    std::vector<std::string> devices;  // lower-case names
    std::vector<std::string> routers;
    std::vector<SubPlan> children;
};
// xifPath stays empty when the template's interface is given inline.
struct TemplatePlan {
    std::string name, programId, xifPath;
    std::vector<TemplateNv> nvs;
    std::vector<TemplateCp> cps;
};

// The whole checked site. deviceIndex and routerIndex map lower-case names to positions in devices
// and routers, so every lookup ignores letter case. host is set only when the host is not one of
// the defined devices.
struct Plan {
    std::string network;
    std::vector<std::pair<int, std::string>> channels;
    std::vector<TemplatePlan> templates;
    std::vector<DevicePlan> devices;  // definition order
    std::map<std::string, std::size_t> deviceIndex;
    std::vector<RouterPlan> routers;
    std::map<std::string, std::size_t> routerIndex;
    std::vector<SubPlan> subsystems;
    std::optional<DevicePlan> host;
    std::string hostName, hostSubsystem;
};

// Upper-cases byte by byte with std::toupper in the current C locale; used to normalise
// hexadecimal IDs before they are checked and stored.
std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Walks a dotted path one segment at a time, matching names without regard to case at each level.
// Example: "Plant.Line2" finds "plant" among the top list, then "line2" among its children. An
// empty segment, as in "Plant..x", matches nothing, since Sub refuses empty names.
bool PathExists(const std::vector<SubPlan>& top, const std::string& path) {
    const std::vector<SubPlan>* level = &top;
    std::size_t start = 0;
    while (true) {
        const auto dot = path.find('.', start);
        const std::string part =
            Lower(path.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        const SubPlan* found = nullptr;
        for (const auto& s : *level)
            if (Lower(s.name) == part) found = &s;
        if (!found) return false;
        if (dot == std::string::npos) return true;
        level = &found->children;
        start = dot + 1;
    }
}

// Checks and collects the whole site in Run, which then moves plan_ out to the caller.
class Planner {
public:
    Planner(const json& site, const std::string& file)
        : c_(file), site_(site), base_(fs::path(file).parent_path()) {}

    Plan Run() {
        if (!site_.is_object()) c_.Fail("", "the site must be a JSON object");
        plan_.network = c_.Text(c_.Need(site_, "", "network"), "/network");
        // The name is checked here with its JSON path; ImportSite checks again because an override
        // may replace it.
        if (const std::string why = NetworkNameFault(plan_.network); !why.empty()) c_.Fail("/network", why);
        const json& channels = c_.Array(site_, "", "channels");
        // Channel IDs must be unique; a channel without "name" gets "Channel <id>", e.g. id 7
        // gives "Channel 7".
        std::set<int> ids;
        for (std::size_t i = 0; i < channels.size(); ++i) {
            const std::string p = "/channels/" + std::to_string(i);
            const int id = c_.Int(c_.Need(channels[i], p, "id"), p + "/id");
            if (!ids.insert(id).second)
                c_.Fail(p + "/id", "channel " + std::to_string(id) + " is listed twice");
            std::string name = channels[i].contains("name") ? c_.Text(channels[i]["name"], p + "/name")
                                                            : "Channel " + std::to_string(id);
            plan_.channels.emplace_back(id, name);
        }
        // Templates come before any device because MakeDevice resolves template names against
        // plan_.templates.
        Templates();
        // Definitions first, so that a reference may come before its device.
        const json& subs = c_.Array(site_, "", "subsystems");
        // This first pass walks the whole tree and fills deviceIndex and routerIndex, so Sub can
        // then resolve a reference anywhere in the file.
        CollectDefinitions(subs, "/subsystems");
        for (std::size_t i = 0; i < subs.size(); ++i)
            plan_.subsystems.push_back(Sub(subs[i], "/subsystems/" + std::to_string(i), plan_.subsystems));
        // Host runs after the tree is built because it checks its subsystem path and whether its
        // name is a defined device.
        Host();
        // Home paths are checked only here, after the whole tree exists, because a home may name a
        // subsystem that comes later in the file.
        for (auto& d : plan_.devices)
            if (!d.home.empty() && !PathExists(plan_.subsystems, d.home))
                c_.Fail(d.at + "/home", "no subsystem \"" + d.home + "\" in this site");
        if (plan_.host && !plan_.host->home.empty() && !PathExists(plan_.subsystems, plan_.host->home))
            c_.Fail("/host/home", "no subsystem \"" + plan_.host->home + "\" in this site");
        return std::move(plan_);
    }

private:
    // A template either points at an XIF file, read together with its XFB, or gives program_id,
    // nvs and cps inline. Names must be unique without regard to case, and program IDs must be
    // unique across both kinds.
    void Templates() {
        const json& list = c_.Array(site_, "", "templates");
        std::set<std::string> names, pids;
        for (std::size_t i = 0; i < list.size(); ++i) {
            const std::string p = "/templates/" + std::to_string(i);
            TemplatePlan t;
            t.name = c_.Text(c_.Need(list[i], p, "name"), p + "/name");
            if (!names.insert(Lower(t.name)).second)
                c_.Fail(p + "/name", "template \"" + t.name + "\" is listed twice");
            if (list[i].contains("xif")) {
                const std::string rel = c_.Text(list[i]["xif"], p + "/xif");
                // An absolute path is used as given; a relative one is taken from the site file's
                // folder.
                const fs::path path = fs::path(rel).is_absolute() ? fs::path(rel) : base_ / rel;
                try {
                    auto x = ReadXifWithXfb(path.string());
                    t.programId = x.programId;
                    t.nvs = x.nvs;
                    t.cps = x.cps;
                    t.xifPath = path.lexically_normal().string();
                } catch (const ovx::Error& e) {
                    c_.Fail(p + "/xif", e.description());
                }
            } else {
                // Upper-cased before the check, so lower-case hex passes and is stored in upper
                // case.
                t.programId = Upper(c_.Text(c_.Need(list[i], p, "program_id"), p + "/program_id"));
                if (!IsProgramId(t.programId)) c_.Fail(p + "/program_id", "expected 16 hexadecimal digits");
                if (list[i].contains("nvs")) t.nvs = c_.Nvs(list[i]["nvs"], p + "/nvs");
                const json& cps = c_.Array(list[i], p, "cps");
                for (std::size_t k = 0; k < cps.size(); ++k) {
                    const std::string q = p + "/cps/" + std::to_string(k);
                    TemplateCp cp{c_.Text(c_.Need(cps[k], q, "name"), q + "/name"), {}};
                    if (cps[k].contains("default"))
                        cp.defaultValue = c_.Val(cps[k]["default"], q + "/default");
                    t.cps.push_back(cp);
                }
            }
            // Both kinds meet here, so an XIF template and an inline one with the same program ID
            // clash; the error is reported at /program_id even for an XIF template.
            if (!pids.insert(t.programId).second)
                c_.Fail(p + "/program_id", "another template already has the program ID " + t.programId);
            plan_.templates.push_back(std::move(t));
        }
    }

    // An entry is a reference when it has "ref", or when "name" is its only key; any other object
    // in a devices or routers list is a definition. Example: {"name":"Pump1"} refers, while
    // {"name":"Pump1","program_id":"..."} defines.
    static bool IsReference(const json& e) {
        return e.is_object() && (e.contains("ref") || (e.size() == 1 && e.contains("name")));
    }

    // Recurses depth first through nested subsystems and defines every non-reference device and
    // router. A definition given twice anywhere in the file fails in Device or Router.
    void CollectDefinitions(const json& subs, const std::string& at) {
        for (std::size_t i = 0; i < subs.size(); ++i) {
            const std::string p = at + "/" + std::to_string(i);
            if (!subs[i].is_object()) c_.Fail(p, "expected a subsystem object");
            const json& devs = c_.Array(subs[i], p, "devices");
            for (std::size_t k = 0; k < devs.size(); ++k)
                if (!IsReference(devs[k])) Device(devs[k], p + "/devices/" + std::to_string(k));
            const json& routers = c_.Array(subs[i], p, "routers");
            for (std::size_t k = 0; k < routers.size(); ++k)
                if (!IsReference(routers[k])) Router(routers[k], p + "/routers/" + std::to_string(k));
            CollectDefinitions(c_.Array(subs[i], p, "subsystems"), p + "/subsystems");
        }
    }

    // Builds one device from a definition entry or from the host entry; registering it in the plan
    // is left to the caller.
    DevicePlan MakeDevice(const json& e, const std::string& p) {
        DevicePlan out;
        out.at = p;
        auto& d = out.d;
        d.name = c_.Text(c_.Need(e, p, "name"), p + "/name");
        if (d.name.empty()) c_.Fail(p + "/name", "the device name is empty");
        const TemplatePlan* t = nullptr;
        if (e.contains("template")) {
            const std::string tn = c_.Text(e["template"], p + "/template");
            for (std::size_t i = 0; i < plan_.templates.size(); ++i)
                if (Lower(plan_.templates[i].name) == Lower(tn)) {
                    t = &plan_.templates[i];
                    // Write later maps this 1-based position to the Store's template ID; e.g. the
                    // third template gives 3, which becomes templateIds[2].
                    d.templateId = static_cast<std::int64_t>(i + 1);  // position for now
                }
            if (!t) c_.Fail(p + "/template", "no template named \"" + tn + "\"");
            d.programId = t->programId;
        }
        // An explicit program_id replaces the one taken from the template.
        if (e.contains("program_id")) {
            d.programId = Upper(c_.Text(e["program_id"], p + "/program_id"));
            if (!IsProgramId(d.programId)) c_.Fail(p + "/program_id", "expected 16 hexadecimal digits");
        }
        // programId is still empty only when neither "template" nor "program_id" was given.
        if (d.programId.empty()) c_.Fail(p, "a device needs a \"program_id\" or a \"template\"");
        if (e.contains("location")) {
            d.location = c_.Text(e["location"], p + "/location");
            // The unit's location record holds 6 bytes: a letter beyond ASCII takes 2 to 4 of them.
            if (d.location.size() > 6) c_.Fail(p + "/location", "a location has at most 6 bytes");
        }
        if (e.contains("channel")) d.channelId = c_.Int(e["channel"], p + "/channel");
        if (e.contains("sarvik_id")) {
            d.sarvikId = Upper(c_.Text(e["sarvik_id"], p + "/sarvik_id"));
            if (d.sarvikId.size() != 12 ||
                d.sarvikId.find_first_not_of("0123456789ABCDEF") != std::string::npos)
                c_.Fail(p + "/sarvik_id", "expected 12 hexadecimal digits");
        }
        if (e.contains("nvs")) d.nvs = c_.Nvs(e["nvs"], p + "/nvs");
        // Pairs are taken in the order nlohmann::json iterates the object, which for its default
        // object type is sorted by key.
        if (e.contains("cps")) {
            if (!e["cps"].is_object()) c_.Fail(p + "/cps", "expected an object of name to value");
            for (auto& [k, v] : e["cps"].items()) d.cps.emplace_back(k, c_.Val(v, p + "/cps/" + k));
        }
        if (e.contains("extensions")) {
            if (!e["extensions"].is_object())
                c_.Fail(p + "/extensions", "expected an object of key to value");
            for (auto& [k, v] : e["extensions"].items())
                d.ext.emplace_back(k, c_.Val(v, p + "/extensions/" + k));
        }
        // The path stays text here; Write turns it into the kHomeKey extension holding the
        // subsystem's handle.
        if (e.contains("home")) {
            out.home = c_.Text(e["home"], p + "/home");
            for (const auto& [k, v] : d.ext)
                if (Lower(k) == Lower(kHomeKey))
                    c_.Fail(p + "/home", "both \"home\" and the extension " + std::string(kHomeKey));
        }
        return out;
    }

    // Registers a device under its lower-case name, so two definitions that differ only in letter
    // case clash.
    void Device(const json& e, const std::string& p) {
        DevicePlan d = MakeDevice(e, p);
        const std::string key = Lower(d.d.name);
        if (plan_.deviceIndex.count(key))
            c_.Fail(p + "/name", "device \"" + d.d.name + "\" is defined twice");
        plan_.deviceIndex[key] = plan_.devices.size();
        plan_.devices.push_back(std::move(d));
    }

    // A router definition needs "name", "near" and "far"; the channel numbers are only
    // range-checked as int32.
    void Router(const json& e, const std::string& p) {
        RouterPlan r;
        r.name = c_.Text(c_.Need(e, p, "name"), p + "/name");
        r.nearCh = c_.Int(c_.Need(e, p, "near"), p + "/near");
        r.farCh = c_.Int(c_.Need(e, p, "far"), p + "/far");
        const std::string key = Lower(r.name);
        if (plan_.routerIndex.count(key)) c_.Fail(p + "/name", "router \"" + r.name + "\" is defined twice");
        // 0x7fff is the largest handle Store::AddRouter accepts into an int16, so a site with more
        // routers is refused before anything is written.
        if (plan_.routerIndex.size() >= 0x7fff) c_.Fail(p, "too many routers");
        plan_.routerIndex[key] = plan_.routers.size();
        plan_.routers.push_back(r);
    }

    // When an entry has both keys, "ref" wins over "name".
    std::string RefName(const json& e, const std::string& p) {
        return e.contains("ref") ? c_.Text(e["ref"], p + "/ref") : c_.Text(e["name"], p + "/name");
    }

    // Builds one subsystem and its children after all definitions are collected; siblings is the
    // list being filled at this level, used to refuse a name already taken there.
    SubPlan Sub(const json& s, const std::string& p, const std::vector<SubPlan>& siblings) {
        SubPlan out;
        out.name = c_.Text(c_.Need(s, p, "name"), p + "/name");
        // Dots separate levels in home paths, the host subsystem and Write's path map, so a name
        // holding one could not be addressed.
        if (out.name.empty() || out.name.find('.') != std::string::npos)
            c_.Fail(p + "/name", "a subsystem name must be non-empty and hold no dot");
        for (const auto& sib : siblings)
            if (Lower(sib.name) == Lower(out.name))
                c_.Fail(p + "/name", "subsystem \"" + out.name + "\" is listed twice here");
        // When siblings shares its storage with plan_.subsystems, the names "all" and "discovered"
        // are refused in any letter case.
        if (siblings.data() == plan_.subsystems.data())
            for (const char* builtin : {"all", "discovered"})
                if (Lower(out.name) == builtin)
                    c_.Fail(p + "/name", "\"" + out.name + "\" is a built-in subsystem");
        // Each entry lists a device or router defined somewhere in the file.
        auto members = [&](const char* key, const std::map<std::string, std::size_t>& index,
                           const char* kind) {
            std::vector<std::string> names;
            const json& list = c_.Array(s, p, key);
            for (std::size_t k = 0; k < list.size(); ++k) {
                const std::string q = p + "/" + key + "/" + std::to_string(k);
                const std::string name =
                    IsReference(list[k]) ? RefName(list[k], q) : list[k]["name"].get<std::string>();
                if (!index.count(Lower(name)))
                    c_.Fail(q, std::string("no ") + kind + " named \"" + name + "\" is defined");
                // Definitions and references alike become members here, so a device belongs to the
                // subsystem that defines it. A name listed twice stays twice; Store's
                // add-to-subsystem calls skip the repeat.
                names.push_back(Lower(name));
            }
            return names;
        };
        out.devices = members("devices", plan_.deviceIndex, "device");
        out.routers = members("routers", plan_.routerIndex, "router");
        const json& subs = c_.Array(s, p, "subsystems");
        for (std::size_t i = 0; i < subs.size(); ++i)
            out.children.push_back(Sub(subs[i], p + "/subsystems/" + std::to_string(i), out.children));
        return out;
    }

    void Host() {
        if (!site_.contains("host")) return;
        const json& h = site_["host"];
        plan_.hostName = c_.Text(c_.Need(h, "/host", "name"), "/host/name");
        if (h.contains("subsystem")) {
            plan_.hostSubsystem = c_.Text(h["subsystem"], "/host/subsystem");
            if (!PathExists(plan_.subsystems, plan_.hostSubsystem))
                c_.Fail("/host/subsystem", "no subsystem \"" + plan_.hostSubsystem + "\" in this site");
        }
        // When the host names a defined device, that device becomes the host and the rest of the
        // host entry, apart from "subsystem", is not used.
        if (plan_.deviceIndex.count(Lower(plan_.hostName))) return;  // an existing device is the host
        json def = h;
        def.erase("subsystem");
        // A bare host entry such as {"name":"PC"} thus still plans, with the fixed host program
        // ID.
        if (!def.contains("program_id") && !def.contains("template")) def["program_id"] = kHostProgramId;
        plan_.host = MakeDevice(def, "/host");
    }

    Checker c_;
    const json& site_;
    fs::path base_;
    Plan plan_;
};

// Replays a checked plan into an open Store; templateIds[i] holds the Store ID of
// plan.templates[i].
void Write(Store& s, const Plan& plan, const ImportOptions& options) {
    for (const auto& [id, name] : plan.channels) s.AddChannel(id, name);
    std::vector<std::int64_t> templateIds;
    for (const auto& t : plan.templates) {
        templateIds.push_back(s.AddTemplate(t.name));
        s.SetTemplateInterface(templateIds.back(), t.programId, t.xifPath, t.nvs, t.cps);
    }
    // Keys look like "plant.line2"; built from the same lower-cased names that PathExists
    // compares, so every checked path is found here.
    std::map<std::string, std::int32_t> subByPath;  // lower-case dotted path
    std::function<void(const std::vector<SubPlan>&, std::int32_t, const std::string&)> makeSubs =
        [&](const std::vector<SubPlan>& list, std::int32_t parent, const std::string& prefix) {
            for (const auto& sp : list) {
                const std::int32_t h = s.AddSubsystem(parent, sp.name);
                const std::string path = prefix + Lower(sp.name);
                subByPath[path] = h;
                makeSubs(sp.children, h, path + ".");
            }
        };
    // Parent 0 makes the top-level subsystems.
    makeSubs(plan.subsystems, 0, "");
    std::map<std::string, std::uint32_t> devHandle;
    std::map<std::string, std::int16_t> routerHandle;
    int written = 0;
    // Creates one device: maps its template position to the Store ID, adds the home extension, and
    // reports the running count 1, 2, 3, … to onDevice.
    auto create = [&](const DevicePlan& dp) {
        Store::NewDevice d = dp.d;
        // templateId 0 means no template; a position n reads templateIds[n - 1].
        if (d.templateId) d.templateId = templateIds[static_cast<std::size_t>(d.templateId - 1)];
        if (!dp.home.empty())
            d.ext.emplace_back(kHomeKey, static_cast<std::int32_t>(subByPath.at(Lower(dp.home))));
        const std::uint32_t h = s.AddDevice(d);
        devHandle[Lower(d.name)] = h;
        if (options.onDevice) options.onDevice(++written);
        return h;
    };
    // Devices and routers take their handles in the order they are first
    // listed, so an exported site imports back to the same handles.
    std::function<void(const std::vector<SubPlan>&, const std::string&)> fill =
        [&](const std::vector<SubPlan>& list, const std::string& prefix) {
            for (const auto& sp : list) {
                const std::string path = prefix + Lower(sp.name);
                const std::int32_t sub = subByPath.at(path);
                for (const auto& name : sp.devices) {
                    // The first subsystem to list a device creates it; later listings only add it
                    // as a member.
                    if (!devHandle.count(name)) create(plan.devices[plan.deviceIndex.at(name)]);
                    s.AddDeviceToSubsystem(sub, devHandle.at(name));
                }
                for (const auto& name : sp.routers) {
                    if (!routerHandle.count(name)) {
                        const auto& r = plan.routers[plan.routerIndex.at(name)];
                        routerHandle[name] = s.AddRouter(r.name, r.nearCh, r.farCh);
                    }
                    s.AddRouterToSubsystem(sub, routerHandle.at(name));
                }
                fill(sp.children, path + ".");
            }
        };
    fill(plan.subsystems, "");
    // The host comes last: either a new device made from plan.host, or the handle of a device fill
    // has already created.
    if (!plan.hostName.empty()) {
        std::uint32_t h = 0;
        if (plan.host)
            h = create(*plan.host);
        else
            h = devHandle.at(Lower(plan.hostName));
        if (!plan.hostSubsystem.empty()) s.AddDeviceToSubsystem(subByPath.at(Lower(plan.hostSubsystem)), h);
        s.SetHost(h);
    }
}

}  // namespace

// Returns an empty string when the name is usable and the reason otherwise. The same check runs on
// the file's name and on an override, and the name can become a folder name under "networks".
std::string NetworkNameFault(const std::string& name) {
    if (name.empty()) return "the network name is empty";
    // "." and ".." would name the networks folder itself or its parent.
    if (name == "." || name == "..") return "\"" + name + "\" cannot name a network";
    if (name.size() > 255) return "a network name has at most 255 bytes";
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\') return "a network name cannot hold a path separator";
        // Checked before the general control-character test, so a NUL gets its own message.
        if (u == 0) return "a network name cannot hold a NUL";
        if (u < 0x20 || u == 0x7f) return "a network name cannot hold a control character";
    }
    return {};
}

namespace {

// Reads the whole file as JSON. A missing file passes the folder and regular-file checks and then
// fails at open, with errno's message.
json ReadSite(const std::string& sitePath) {
    std::error_code ec;
    if (fs::is_directory(sitePath, ec)) throw SiteError(sitePath + ": this is a folder, not a site file");
    // Not opened unless it is a regular file: a FIFO would wait for a writer.
    if (fs::exists(sitePath, ec) && !fs::is_regular_file(sitePath, ec))
        throw SiteError(sitePath + ": not a regular file (a FIFO, socket or device)");
    std::ifstream in(sitePath, std::ios::binary);
    if (!in) throw SiteError(sitePath + ": cannot open the file (" + std::strerror(errno) + ")");
    try {
        return json::parse(in);
    } catch (const json::exception& e) {
        throw SiteError(sitePath + ": not valid JSON: " + e.what());
    }
}

// The database and the side files SQLite may leave beside it.
void RemoveDatabase(const fs::path& db) {
    std::error_code ec;
    // Errors go into ec and are dropped, so side files that do not exist are no failure.
    for (const char* side : {"", "-journal", "-wal", "-shm"}) fs::remove(fs::path(db.string() + side), ec);
}

// Builds the database under a temporary name in `folder` and renames it
// into place; on any failure leaves nothing of it behind.
void BuildDatabase(const std::string& sitePath, const Plan& plan, const ImportOptions& options,
                   const fs::path& folder) {
    // The final and temporary names share the folder, so the rename below stays within one file
    // system.
    const fs::path db = folder / kDbFileName;
    const fs::path tmp = folder / (std::string(kDbFileName) + ".new");
    // Clears a temporary left behind by an earlier run that did not finish.
    RemoveDatabase(tmp);
    struct Leftover {  // the temporary goes, however the build ends, unless renamed into place
        fs::path path;
        ~Leftover() { RemoveDatabase(path); }
    } leftover{tmp};
    try {
        {
            // false: no default channel, since the plan's channels are the only ones added.
            Store::Create(tmp.string(), false);
            // Opening runs the format check and loads the new, empty schema into the caches, with
            // no progress callback.
            Store store(tmp.string(), {});
            // One transaction around all of Write, so the file holds either the whole plan or none
            // of it.
            store.Begin();
            Write(store, plan, options);
            store.Commit();
        }  // closed here: the write-ahead log is folded in and removed
        std::error_code ec;
        // If this rename fails, Leftover's destructor still removes the temporary and its side
        // files.
        fs::rename(tmp, db, ec);
        if (ec) throw SiteError(sitePath + ": cannot place the database in " + folder.string());
    } catch (const SiteError&) {
        throw;
    } catch (const ovx::Error& e) {
        throw SiteError(sitePath + ": " + e.description());
    } catch (const std::exception& e) {
        throw SiteError(sitePath + ": cannot write the database: " + e.what());
    }  // anything else (a callback's own exception) goes on as it is
}

}  // namespace

// Returns the name the network was registered under: the override when one is given, otherwise the
// name in the file.
std::string ImportSite(const std::string& sitePath, const ImportOptions& options) {
    const json site = ReadSite(sitePath);
    Plan plan;
    try {
        // json exceptions that Checker does not screen for, such as a wrong type read through
        // get<>, become SiteErrors at the root.
        plan = Planner(site, sitePath).Run();
    } catch (const json::exception& e) {  // a shape the checks above did not foresee
        throw SiteError(sitePath + ": at /: " + e.what());
    }
    const std::string name = options.nameOverride.empty() ? plan.network : options.nameOverride;
    if (const std::string why = NetworkNameFault(name); !why.empty())
        throw SiteError(sitePath + ": at /network: " + why +
                        (options.nameOverride.empty() ? "" : " (--name)"));

    const std::string data = options.dataFolder.empty() ? DefaultDataFolder() : options.dataFolder;
    auto catalog = ReadCatalog(data);
    // Catalog names compare without regard to ASCII letter case, so "Plant" and "plant" cannot
    // both be registered.
    for (const auto& e : catalog)
        if (Lower(e.name) == Lower(name))
            throw SiteError(sitePath + ": a network named \"" + name + "\" is already registered");
    // By default the folder is <data>/networks/<name>; an explicit folder is used as given.
    const fs::path folder =
        options.folder.empty() ? fs::path(data) / "networks" / name : fs::path(options.folder);
    const fs::path db = folder / kDbFileName;
    std::error_code ec;
    // An existing folder is accepted, but not one that already holds a database.
    if (fs::exists(db, ec))
        throw SiteError(sitePath + ": the folder " + folder.string() + " already holds a network database");
    // The folders this import makes, deepest last, to take away again on failure.
    std::vector<fs::path> made;
    // Walks up from the target to the first existing folder. Example: with <data> present but no
    // networks folder, made becomes [<data>/networks, <data>/networks/Plant], and undoing removes
    // Plant, then networks.
    for (fs::path p = fs::absolute(folder, ec).lexically_normal(); !p.empty() && !fs::exists(p, ec);
         p = p.parent_path()) {
        made.insert(made.begin(), p);
        // At the file system root the parent is the path itself, so the walk stops there.
        if (p == p.parent_path()) break;
    }
    auto undoFolders = [&] {
        for (auto it = made.rbegin(); it != made.rend(); ++it) fs::remove(*it, ec);  // only when empty
    };
    // A failure here is caught by the is_directory check below rather than through ec.
    fs::create_directories(folder, ec);
    if (!fs::is_directory(folder, ec)) {
        undoFolders();
        throw SiteError(sitePath + ": cannot create the folder " + folder.string());
    }
    try {
        BuildDatabase(sitePath, plan, options, folder);
    } catch (...) {
        undoFolders();
        throw;
    }
    // Registered last; a network that cannot be registered is not left in place.
    catalog.push_back({name, fs::absolute(folder).lexically_normal().string()});
    try {
        WriteCatalog(data, catalog);
    } catch (const ovx::Error& e) {
        // The database is already renamed into place, so it is removed here together with its side
        // files.
        RemoveDatabase(db);
        undoFolders();
        throw SiteError(sitePath + ": " + e.description());
    }
    return name;
}

}  // namespace ovxsite
