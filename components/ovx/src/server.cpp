/*
 * Implements an in-process object server. After Open, it lists the networks named in a catalog in
 * its data folder and the interfaces described in interfaces.json there. Each network has one
 * shared NetworkCore holding its name, folder, server link and open Store. NetworkImpl objects are
 * thin views made on every lookup, so opening or closing through one view is seen by all. Most
 * methods first call FaultPoint with a "Class.Method" name. GetNetworks and GetNetworkInterfaces
 * need Open first, and Close closes every network before dropping both collections.
 */
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "catalog.h"
#include "core.h"
#include "fault_point.h"
#include "ovx/faults.h"

namespace ovx {
namespace detail {
namespace {

namespace fs = std::filesystem;

class NetworkInterfaceImpl : public NetworkInterface {
public:
    NetworkInterfaceImpl(std::string n, bool nsi, std::string ep)
        : name_(std::move(n)), nsi_(nsi), ep_(std::move(ep)) {}
    std::string Name() const override {
        FaultPoint("NetworkInterface.Name");
        return name_;
    }
    bool IsNsi() const override {
        FaultPoint("NetworkInterface.IsNsi");
        return nsi_;
    }
    std::string Endpoint() const override {
        FaultPoint("NetworkInterface.Endpoint");
        return ep_;
    }

private:
    std::string name_;
    bool nsi_;
    std::string ep_;
};

class NetworkInterfacesImpl : public NetworkInterfaces {
public:
    explicit NetworkInterfacesImpl(std::vector<Ptr<NetworkInterface>> l) : list_(std::move(l)) {}
    int Count() override {
        FaultPoint("NetworkInterfaces.Count");
        return static_cast<int>(list_.size());
    }
    // Indexes are one-based: with three interfaces, Item(3) returns list_[2], and Item(0) or
    // Item(4) throws kErrNotFound.
    Ptr<NetworkInterface> Item(int index) override {
        FaultPoint("NetworkInterfaces.Item");
        if (index < 1 || index > Count())
            throw Error(kErrNotFound, "NetworkInterfaces: no item " + std::to_string(index));
        return list_[index - 1];
    }
    Ptr<NetworkInterface> Item(const std::string& name) override {
        FaultPoint("NetworkInterfaces.Item");
        // Names compare case-insensitively through Lower, and the first match in list order wins,
        // so a later duplicate name is never reached.
        for (auto& ni : list_)
            if (Lower(ni->Name()) == Lower(name)) return ni;
        throw Error(kErrNotFound, "No network interface named \"" + name + "\"");
    }

private:
    std::vector<Ptr<NetworkInterface>> list_;
};

class NetworkImpl : public Network {
public:
    explicit NetworkImpl(std::shared_ptr<NetworkCore> c) : core_(std::move(c)) {}
    std::string Name() const override {
        FaultPoint("Network.Name");
        return core_->name;
    }
    std::string Path() const override {
        FaultPoint("Network.Path");
        return core_->folder;
    }
    // Open does nothing if a store already exists. A missing folder is reported as kErrIo before a
    // missing database file is reported as kErrCorruptDatabase.
    void Open() override {
        FaultPoint("Network.Open");
        if (core_->store) return;
        const std::string db = core_->DbPath();
        if (!fs::is_directory(core_->folder))
            throw Error(kErrIo, "The folder " + core_->folder + " of the network \"" + core_->name +
                                    "\" does not exist");
        if (!fs::exists(db))
            throw Error(kErrCorruptDatabase, "The folder " + core_->folder + " holds no network database (" +
                                                 std::string(kDbFileName) + ")");
        core_->store = std::make_unique<Store>(db, core_->server->progress);
    }
    // Close runs all three steps even when no store is open, so it can be called on a network that
    // was never opened.
    void Close() override {
        FaultPoint("Network.Close");
        core_->Disconnect();
        core_->systemOpen = false;
        core_->store.reset();
    }
    bool IsOpen() const override {
        FaultPoint("Network.IsOpen");
        return core_->store != nullptr;
    }
    Ptr<Systems> GetSystems() override {
        FaultPoint("Network.GetSystems");
        return MakeSystems(core_);
    }
    Ptr<Channels> GetChannels() override {
        FaultPoint("Network.GetChannels");
        // Unlike GetSystems, GetChannels calls Db on the core before building its collection.
        core_->Db();
        return MakeChannels(core_);
    }

private:
    std::shared_ptr<NetworkCore> core_;
};

class NetworksImpl : public Networks {
public:
    // The catalog is read once here. After that, Add and Remove keep cores_ and the catalog file
    // in step themselves.
    explicit NetworksImpl(std::shared_ptr<ServerCore> s) : server_(std::move(s)) {
        for (const auto& e : ReadCatalog(server_->dataFolder)) cores_.push_back(MakeCore(e.name, e.folder));
    }
    int Count() override {
        FaultPoint("Networks.Count");
        return static_cast<int>(cores_.size());
    }
    Ptr<Network> Item(int index) override {
        FaultPoint("Networks.Item");
        if (index < 1 || index > Count())
            throw Error(kErrNotFound, "Networks: no item " + std::to_string(index));
        // Every call makes a new NetworkImpl over the same core, so state such as an open store is
        // shared by all views of one network.
        return std::make_shared<NetworkImpl>(cores_[index - 1]);
    }
    Ptr<Network> Item(const std::string& name) override {
        FaultPoint("Networks.Item");
        for (auto& c : cores_)
            if (Lower(c->name) == Lower(name)) return std::make_shared<NetworkImpl>(c);
        throw Error(kErrNotFound, "No network named \"" + name + "\" in " + server_->dataFolder);
    }
    // With create, a folder that already holds a network database is
    // registered as it is rather than overwritten.
    Ptr<Network> Add(const std::string& name, const std::string& folder, bool create) override {
        FaultPoint("Networks.Add");
        // The duplicate check is case-insensitive, so "Net" is refused when "net" exists.
        if (name.empty()) throw Error(kErrBadValue, "A network needs a name");
        for (auto& c : cores_)
            if (Lower(c->name) == Lower(name))
                throw Error(kErrNameInUse, "A network named \"" + name + "\" already exists");
        // The folder is made absolute and normalised, and trailing slashes are then stripped. For
        // example, "data/net/" under /home becomes "/home/data/net/", then "/home/data/net". The
        // size check keeps a bare "/" intact.
        std::string abs = fs::absolute(folder).lexically_normal().string();
        while (abs.size() > 1 && abs.back() == '/') abs.pop_back();
        const std::string db = abs + "/" + kDbFileName;
        if (create) {
            std::error_code ec;
            // The error code is ignored here, and is_directory alone decides whether the folder is
            // usable, so a folder that already exists is accepted.
            fs::create_directories(abs, ec);
            if (!fs::is_directory(abs)) throw Error(kErrIo, "Cannot create the folder " + abs);
            if (!fs::exists(db)) {
                // The database is built under a ".new" name and then renamed, so the real file
                // name appears only after Create has finished. A stale temporary file left from an
                // earlier try is removed first.
                const std::string tmp = db + ".new";
                fs::remove(tmp, ec);
                Store::Create(tmp, true);
                fs::rename(tmp, db, ec);
                if (ec) throw Error(kErrIo, "Cannot create the network database " + db);
            } else if (!Store::IsNetworkDatabase(db)) {
                throw Error(kErrCorruptDatabase,
                            "The file " + db + " is not a network database or is damaged.");
            }
        } else if (!Store::IsNetworkDatabase(db)) {
            throw Error(kErrCorruptDatabase, "The folder " + abs + " holds no network database");
        }
        // The catalog is reread from disk rather than rebuilt from cores_. The in-memory list
        // grows only after WriteCatalog returns, so a failed write leaves cores_ unchanged.
        auto entries = ReadCatalog(server_->dataFolder);
        entries.push_back({name, abs});
        WriteCatalog(server_->dataFolder, entries);
        cores_.push_back(MakeCore(name, abs));
        return std::make_shared<NetworkImpl>(cores_.back());
    }
    void Remove(int index) override {
        FaultPoint("Networks.Remove");
        if (index < 1 || index > Count())
            throw Error(kErrNotFound, "Networks: no item " + std::to_string(index));
        auto core = cores_[index - 1];
        auto entries = ReadCatalog(server_->dataFolder);
        // Catalog entries are matched by exact, case-sensitive name, and every match is removed.
        entries.erase(std::remove_if(entries.begin(), entries.end(),
                                     [&](const CatalogEntry& e) { return e.name == core->name; }),
                      entries.end());
        WriteCatalog(server_->dataFolder, entries);
        // The store is disconnected and released before the core leaves cores_. NetworkImpl views
        // still holding this core then see it as closed.
        core->Disconnect();
        core->store.reset();
        cores_.erase(cores_.begin() + (index - 1));
    }

private:
    std::shared_ptr<NetworkCore> MakeCore(const std::string& name, const std::string& folder) {
        auto c = std::make_shared<NetworkCore>();
        c->server = server_;
        c->name = name;
        c->folder = folder;
        return c;
    }
    std::shared_ptr<ServerCore> server_;
    std::vector<std::shared_ptr<NetworkCore>> cores_;
};

class ObjectServerImpl : public ObjectServer {
public:
    explicit ObjectServerImpl(const ServerOptions& o) : core_(std::make_shared<ServerCore>()) {
        // An empty dataFolder in the options falls back to DefaultDataFolder.
        core_->dataFolder = o.dataFolder.empty() ? DefaultDataFolder() : o.dataFolder;
    }
    // Close runs on destruction even if Open was never called. The loop in Close then does
    // nothing, because networks_ is null.
    ~ObjectServerImpl() override { Close(); }
    // Both settings are accepted and ignored.
    void SetAutoOpenLastNetwork(bool) override {}
    void SetShowServerDialogs(bool) override {}
    void Open() override {
        FaultPoint("ObjectServer.Open");
        // A second Open is a no-op, so the collections built the first time are kept.
        if (open_) return;
        std::error_code ec;
        fs::create_directories(core_->dataFolder, ec);
        if (!fs::is_directory(core_->dataFolder))
            throw Error(kErrIo, "Cannot use the object-server data folder " + core_->dataFolder);
        networks_ = std::make_shared<NetworksImpl>(core_);
        interfaces_ = MakeNetworkInterfaces(core_->dataFolder);
        open_ = true;
    }
    bool IsOpen() const override {
        FaultPoint("ObjectServer.IsOpen");
        return open_;
    }
    void Close() override {
        FaultPoint("ObjectServer.Close");
        // Item(i) makes a fresh view for each network, and closing that view closes the shared
        // core.
        for (int i = 1; networks_ && i <= networks_->Count(); ++i) networks_->Item(i)->Close();
        networks_.reset();
        interfaces_.reset();
        open_ = false;
    }
    Ptr<Networks> GetNetworks() override {
        FaultPoint("ObjectServer.GetNetworks");
        return Need(networks_);
    }
    Ptr<NetworkInterfaces> GetNetworkInterfaces() override {
        FaultPoint("ObjectServer.GetNetworkInterfaces");
        return Need(interfaces_);
    }
    void SetProgressCallback(std::function<void()> cb) override { core_->progress = std::move(cb); }
    void SetTransferProgressCallback(TransferProgress cb) override { core_->transferred = std::move(cb); }
    void SetEventPoster(Poster p) override {
        // eventMutex guards poster and pinHandler. The two progress callbacks above are set
        // without it.
        std::lock_guard lock(core_->eventMutex);
        core_->poster = std::move(p);
    }
    void SetServicePinHandler(std::function<void(const ServicePinEvent&)> h) override {
        std::lock_guard lock(core_->eventMutex);
        core_->pinHandler = std::move(h);
    }
    std::string DataFolder() const override { return core_->dataFolder; }

private:
    // Need throws kErrNotOpen while the pointer is null, that is, before Open or after Close.
    template <class T>
    Ptr<T> Need(const Ptr<T>& p) {
        if (!p) throw Error(kErrNotOpen, "The object server is not open");
        return p;
    }
    std::shared_ptr<ServerCore> core_;
    bool open_ = false;
    Ptr<NetworksImpl> networks_;
    Ptr<NetworkInterfaces> interfaces_;
};

}  // namespace

// If interfaces.json cannot be opened, the result is an empty list and no error is raised. A
// missing "nsi" key defaults to true. A "field" entry is serialised with dump and passed, with the
// endpoint and data folder, to PrepareInProcessField.
Ptr<NetworkInterfaces> MakeNetworkInterfaces(const std::string& dataFolder) {
    const std::string path = dataFolder + "/interfaces.json";
    std::vector<Ptr<NetworkInterface>> list;
    std::ifstream in(path);
    if (in) {
        try {
            const auto j = nlohmann::json::parse(in);
            for (const auto& e : j.at("interfaces")) {
                list.push_back(std::make_shared<NetworkInterfaceImpl>(e.at("name").get<std::string>(),
                                                                      e.value("nsi", true),
                                                                      e.at("endpoint").get<std::string>()));
                if (e.contains("field"))
                    PrepareInProcessField(list.back()->Endpoint(), e.at("field").dump(), dataFolder);
            }
        } catch (const Error&) {
            // ovx Errors, such as one from PrepareInProcessField, pass through unchanged. Any
            // other exception, such as a parse error or a missing key, becomes kErrBadValue naming
            // the file.
            throw;
        } catch (const std::exception& e) {
            throw Error(kErrBadValue, "The interface list " + path + " is not valid: " + e.what());
        }
    }
    return std::make_shared<NetworkInterfacesImpl>(std::move(list));
}

}  // namespace detail

// The fault list is read from the environment each time a server is created, before the server
// object is built.
std::unique_ptr<ObjectServer> CreateObjectServer(const ServerOptions& options) {
    // A list that cannot be read arms nothing: the server then works as usual.
    if (const char* faults = std::getenv(kFailCallsVariable); faults && *faults) FailCallsFromText(faults);
    return std::make_unique<detail::ObjectServerImpl>(options);
}

}  // namespace ovx
