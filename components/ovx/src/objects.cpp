// The object model over one open network. Objects are light views holding
// the network and a handle; the data lives in the Store's cache.
#include <algorithm>
#include <chrono>
#include <set>

#include "core.h"
#include "fault_point.h"
#include "ovx/unit_limits.h"
#include "xif.h"

namespace ovx::detail {

namespace {

using NetPtr = std::shared_ptr<NetworkCore>;

// Throws kErrNotFound naming the 1-based index and the count, e.g. "Routers: no item 4 (count 3)".
[[noreturn]] void NoItem(const std::string& what, int index, int count) {
    throw Error(kErrNotFound,
                what + ": no item " + std::to_string(index) + " (count " + std::to_string(count) + ")");
}

// ------------------------------------------------------------ channels

class ChannelImpl : public Channel {
public:
    ChannelImpl(int id, std::string name) : id_(id), name_(std::move(name)) {}
    int Id() const override {
        FaultPoint("Channel.Id");
        return id_;
    }
    std::string Name() const override {
        FaultPoint("Channel.Name");
        return name_;
    }

private:
    int id_;
    std::string name_;
};

class ChannelsImpl : public Channels {
public:
    explicit ChannelsImpl(NetPtr n) : net_(std::move(n)) {}
    int Count() override {
        FaultPoint("Channels.Count");
        return static_cast<int>(net_->Db().Channels().size());
    }
    Ptr<Channel> Item(int index) override {
        FaultPoint("Channels.Item");
        const auto& c = net_->Db().Channels();
        // Items are 1-based: index 1 is c[0], and 0 or count+1 are refused.
        if (index < 1 || index > static_cast<int>(c.size()))
            NoItem("Channels of \"" + net_->name + "\"", index, Count());
        // The view copies id and name, so it does not follow later changes to the channel list.
        return std::make_shared<ChannelImpl>(c[index - 1].id, c[index - 1].name);
    }

private:
    NetPtr net_;
};

Ptr<Channel> ChannelOf(Store& s, int id) {
    // Searches the store's channel list for the id. An id the list lacks still yields a view, with
    // an empty name.
    for (const auto& c : s.Channels())
        if (c.id == id) return std::make_shared<ChannelImpl>(c.id, c.name);
    // A device may sit on a channel the network does not list.
    return std::make_shared<ChannelImpl>(id, "");
}

// ------------------------------------------------------------ extensions

class ExtensionImpl : public Extension {
public:
    // Holds the key in the case it was stored with. Lookups use Lower(key_), so matching ignores
    // case.
    ExtensionImpl(NetPtr n, std::uint32_t dev, std::string key)
        : net_(std::move(n)), dev_(dev), key_(std::move(key)) {}
    std::string Key() const override {
        FaultPoint("Extension.Key");
        return key_;
    }
    Value GetValue() const override {
        FaultPoint("Extension.GetValue");
        const DeviceRec* d = net_->Db().Device(dev_);
        // A device deleted since the view was made reads as an empty value rather than an error. A
        // key that is missing also yields an empty Value.
        if (!d) return std::monostate{};
        auto it = d->ext.find(Lower(key_));
        return it == d->ext.end() ? Value{} : it->second.value;
    }
    void SetValue(const Value& v) override {
        FaultPoint("Extension.SetValue");
        net_->Db().SetExtension(dev_, key_, v);
    }

private:
    NetPtr net_;
    std::uint32_t dev_;
    std::string key_;
};

class ExtensionsImpl : public Extensions {
public:
    ExtensionsImpl(NetPtr n, std::uint32_t dev) : net_(std::move(n)), dev_(dev) {}
    int Count() override {
        FaultPoint("Extensions.Count");
        const DeviceRec* d = net_->Db().Device(dev_);
        return d ? static_cast<int>(d->ext.size()) : 0;
    }
    Ptr<Extension> Item(const std::string& key) override {
        FaultPoint("Extensions.Item");
        const DeviceRec* d = net_->Db().Device(dev_);
        // A deleted device or unknown key yields nullptr, not an error. The view is given the key
        // as stored, not as asked.
        if (!d) return nullptr;
        auto it = d->ext.find(Lower(key));
        if (it == d->ext.end()) return nullptr;
        return std::make_shared<ExtensionImpl>(net_, dev_, it->second.key);
    }

private:
    NetPtr net_;
    std::uint32_t dev_;
};

// ------------------------------------------------------------ device

class StatusImpl : public DeviceStatus {
public:
    explicit StatusImpl(int c) : code_(c) {}
    int Code() const override {
        FaultPoint("DeviceStatus.Code");
        return code_;
    }

private:
    int code_;
};

class FunctionalBlockImpl : public FunctionalBlock {
public:
    FunctionalBlockImpl(NetPtr n, std::uint32_t dev, int index)
        : net_(std::move(n)), dev_(dev), index_(index) {}
    int Disabled() override {
        FaultPoint("FunctionalBlock.Disabled");
        // Asked of the field through the network's link on each call; nothing about functional
        // blocks is kept in the store.
        return net_->Link("FunctionalBlock.Disabled").GetFbDisabled(net_->Ref(dev_), index_);
    }
    void SetDisabled(int v) override {
        FaultPoint("FunctionalBlock.SetDisabled");
        net_->Link("FunctionalBlock.Disabled").SetFbDisabled(net_->Ref(dev_), index_, v);
    }

private:
    NetPtr net_;
    std::uint32_t dev_;
    int index_;
};

class FunctionalBlocksImpl : public FunctionalBlocks {
public:
    FunctionalBlocksImpl(NetPtr n, std::uint32_t dev) : net_(std::move(n)), dev_(dev) {}
    int Count() override {
        FaultPoint("FunctionalBlocks.Count");
        return net_->Link("FunctionalBlocks").FunctionalBlockCount(net_->Ref(dev_));
    }
    Ptr<FunctionalBlock> Item(int index) override {
        FaultPoint("FunctionalBlocks.Item");
        // The count is asked of the field on each Item, so the range follows the unit as it is
        // now. The 1-based index is passed to the field unchanged.
        const int n = Count();
        if (index < 1 || index > n) NoItem("FunctionalBlocks", index, n);
        return std::make_shared<FunctionalBlockImpl>(net_, dev_, index);
    }

private:
    NetPtr net_;
    std::uint32_t dev_;
};

class DeviceInterfaceImpl : public DeviceInterface {
public:
    DeviceInterfaceImpl(NetPtr n, std::uint32_t dev) : net_(std::move(n)), dev_(dev) {}
    Ptr<FunctionalBlocks> GetFunctionalBlocks() override {
        FaultPoint("DeviceInterface.GetFunctionalBlocks");
        return std::make_shared<FunctionalBlocksImpl>(net_, dev_);
    }

private:
    NetPtr net_;
    std::uint32_t dev_;
};

class AppDeviceImpl : public AppDevice {
public:
    // Keeps only the handle and a copy of the name; every other property is read afresh through
    // Rec().
    AppDeviceImpl(NetPtr n, const DeviceRec& d) : net_(std::move(n)), handle_(d.handle), name_(d.name) {}
    std::string Name() const override {
        FaultPoint("AppDevice.Name");
        return name_;
    }
    std::uint32_t Handle() const override {
        FaultPoint("AppDevice.Handle");
        return handle_;
    }
    std::string SarvikId() override {
        FaultPoint("AppDevice.SarvikId");
        return Rec().sarvikId;
    }
    void SetSarvikId(const std::string& id) override {
        FaultPoint("AppDevice.SetSarvikId");
        // An empty ID unbinds. Any other ID must be exactly 12 hex digits in either case:
        // "00a1B2c3D4e5" passes, and an 11-digit ID is refused.
        if (!id.empty() &&
            (id.size() != 12 || id.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos))
            throw Error(kErrBadValue,
                        "Sarvik ID \"" + id + "\" of \"" + name_ + "\" is not 12 hexadecimal digits");
        // On-net the unit must answer before the binding is stored;
        // off-net the database is updated alone.
        if (net_->link && !id.empty()) net_->link->Bind(net_->Ref(handle_), id);
        // Reached on-net only after a successful Bind, so a unit that does not answer leaves both
        // the database row and the cached record unchanged.
        net_->Db().SetDeviceText(handle_, "sarvik_id", id);
        Rec().sarvikId = id;
    }
    std::string ProgramId() override {
        FaultPoint("AppDevice.ProgramId");
        return Rec().programId;
    }
    int State() override {
        FaultPoint("AppDevice.State");
        // On-net the state is asked of the unit; off-net the last stored state is returned.
        if (net_->link) return net_->link->GetState(net_->Ref(handle_));
        return Rec().state;
    }
    void SetState(int state) override {
        FaultPoint("AppDevice.SetState");
        // The field is set first, so a refusal leaves the stored state unchanged.
        if (net_->link) net_->link->SetState(net_->Ref(handle_), state);
        net_->Db().SetDeviceInt(handle_, "state", state);
        Rec().state = state;
    }
    Ptr<DeviceStatus> Status() override {
        FaultPoint("AppDevice.Status");
        // The status is a snapshot of the stored code when Status is called.
        return std::make_shared<StatusImpl>(Rec().status);
    }
    Ptr<Channel> GetChannel() override {
        FaultPoint("AppDevice.GetChannel");
        return ChannelOf(net_->Db(), Rec().channelId);
    }
    Ptr<Extensions> GetExtensions() override {
        FaultPoint("AppDevice.GetExtensions");
        return std::make_shared<ExtensionsImpl>(net_, handle_);
    }
    Ptr<DeviceInterface> GetInterface() override {
        FaultPoint("AppDevice.GetInterface");
        return std::make_shared<DeviceInterfaceImpl>(net_, handle_);
    }
    std::string AppImagePath() override {
        FaultPoint("AppDevice.AppImagePath");
        return Rec().appImagePath;
    }
    void SetAppImagePath(const std::string& path) override {
        FaultPoint("AppDevice.SetAppImagePath");
        net_->Db().SetDeviceText(handle_, "app_image_path", path);
        Rec().appImagePath = path;
    }
    void Load() override {
        FaultPoint("AppDevice.Load");
        FieldLink& link = net_->Link("AppDevice.Load");
        // An empty path skips the check below and is passed on to the link, which decides how to
        // answer it.
        const std::string path = Rec().appImagePath;
        // Refused here, for every link, before the file is opened: a FIFO
        // would never end, and a unit has no room for more.
        bool tooLarge = false;
        if (!path.empty())
            if (const std::string why = CheckImageFile(path, &tooLarge); !why.empty())
                throw Error(tooLarge ? kErrTooLarge : kErrIo, why);
        link.Load(net_->Ref(handle_), path);
    }
    void LoadDefaultCps(int how) override {
        FaultPoint("AppDevice.LoadDefaultCps");
        net_->Link("AppDevice.LoadDefaultCps").LoadDefaultCps(net_->Ref(handle_), how);
    }
    void Commission() override {
        FaultPoint("AppDevice.Commission");
        net_->Link("AppDevice.Commission").Commission(net_->Ref(handle_));
    }
    void Wink() override {
        FaultPoint("AppDevice.Wink");
        net_->Link("AppDevice.Wink").Wink(net_->Ref(handle_));
    }

private:
    // Looks the device up on every call. A view outlives the device's deletion only until its next
    // use, which throws kErrNotFound with the cached name.
    DeviceRec& Rec() {
        DeviceRec* d = net_->Db().Device(handle_);
        if (!d) throw Error(kErrNotFound, "The device \"" + name_ + "\" no longer exists");
        return *d;
    }
    NetPtr net_;
    std::uint32_t handle_;
    std::string name_;
};

// ------------------------------------------------------------ templates

class DeviceTemplateImpl : public DeviceTemplate {
public:
    DeviceTemplateImpl(NetPtr n, std::int64_t id, std::string name)
        : net_(std::move(n)), id_(id), name_(std::move(name)) {}
    std::string Name() const override {
        FaultPoint("DeviceTemplate.Name");
        return name_;
    }
    std::string ProgramId() override {
        FaultPoint("DeviceTemplate.ProgramId");
        auto* t = net_->Db().Template(id_);
        return t ? t->programId : std::string();
    }
    void Import(const std::string& xifPath) override {
        FaultPoint("DeviceTemplate.Import");
        // Progress is reported before the file is read and again after the store is updated.
        if (net_->server->progress) net_->server->progress();
        XifInterface x = ReadXifWithXfb(xifPath);
        // Program IDs are compared without regard to case against every other template. The
        // template itself is skipped, so importing the same interface into it again is allowed.
        for (const auto& t : net_->Db().Templates())
            if (t.id != id_ && Lower(t.programId) == Lower(x.programId))
                throw Error(kErrDuplicateProgramId, "The device template \"" + t.name +
                                                        "\" already has the program ID " + x.programId +
                                                        " (importing " + xifPath + ")");
        // Checked after the file is read, so a template removed meanwhile is not written to.
        if (!net_->Db().Template(id_))
            throw Error(kErrNotFound, "The device template \"" + name_ + "\" no longer exists");
        net_->Db().SetTemplateInterface(id_, x.programId, xifPath, x.nvs, x.cps);
        if (net_->server->progress) net_->server->progress();
    }
    std::int64_t Id() const { return id_; }

private:
    NetPtr net_;
    std::int64_t id_;
    std::string name_;
};

class DeviceTemplatesImpl : public DeviceTemplates {
public:
    explicit DeviceTemplatesImpl(NetPtr n) : net_(std::move(n)) {}
    int Count() override {
        FaultPoint("DeviceTemplates.Count");
        return static_cast<int>(net_->Db().Templates().size());
    }
    Ptr<DeviceTemplate> Item(int index) override {
        FaultPoint("DeviceTemplates.Item");
        auto& t = net_->Db().Templates();
        if (index < 1 || index > static_cast<int>(t.size())) NoItem("DeviceTemplates", index, Count());
        return std::make_shared<DeviceTemplateImpl>(net_, t[index - 1].id, t[index - 1].name);
    }
    // The second argument is ignored.
    Ptr<DeviceTemplate> Add(const std::string& name, int) override {
        FaultPoint("DeviceTemplates.Add");
        const std::int64_t id = net_->Db().AddTemplate(name);
        return std::make_shared<DeviceTemplateImpl>(net_, id, name);
    }
    void Remove(const std::string& name) override {
        FaultPoint("DeviceTemplates.Remove");
        for (const auto& t : net_->Db().Templates())
            if (Lower(t.name) == Lower(name)) return net_->Db().RemoveTemplate(t.id);
        throw Error(kErrNotFound, "No device template named \"" + name + "\"");
    }
    void Remove(int index) override {
        FaultPoint("DeviceTemplates.Remove");
        auto& t = net_->Db().Templates();
        if (index < 1 || index > static_cast<int>(t.size())) NoItem("DeviceTemplates", index, Count());
        net_->Db().RemoveTemplate(t[index - 1].id);
    }

private:
    NetPtr net_;
};

class TemplateLibraryImpl : public TemplateLibrary {
public:
    explicit TemplateLibraryImpl(NetPtr n) : net_(std::move(n)) {}
    Ptr<DeviceTemplates> GetDeviceTemplates() override {
        FaultPoint("TemplateLibrary.GetDeviceTemplates");
        return std::make_shared<DeviceTemplatesImpl>(net_);
    }

private:
    NetPtr net_;
};

// ------------------------------------------------------------ subsystems

class AppDevicesImpl : public AppDevices {
public:
    AppDevicesImpl(NetPtr n, std::int32_t sub) : net_(std::move(n)), sub_(sub) {}
    int Count() override {
        FaultPoint("AppDevices.Count");
        return static_cast<int>(List().size());
    }
    Ptr<AppDevice> Item(int index) override {
        FaultPoint("AppDevices.Item");
        const auto& l = List();
        if (index < 1 || index > static_cast<int>(l.size()))
            NoItem("AppDevices", index, static_cast<int>(l.size()));
        // The view is built from the record as it is now, and its name is copied at this point.
        return std::make_shared<AppDeviceImpl>(net_, *net_->Db().Device(l[index - 1]));
    }
    Ptr<AppDevice> Item(const std::string& name) override {
        FaultPoint("AppDevices.Item");
        auto h = net_->Db().DeviceByName(name);
        const auto& l = List();
        // The name is looked up across the whole network, then refused unless this subsystem lists
        // that handle.
        if (!h || std::find(l.begin(), l.end(), *h) == l.end())
            throw Error(kErrNotFound, "No device named \"" + name + "\" in this subsystem");
        return std::make_shared<AppDeviceImpl>(net_, *net_->Db().Device(*h));
    }
    Ptr<AppDevice> Add(const std::string& name, Ptr<DeviceTemplate> tmpl, Ptr<Channel> channel) override {
        FaultPoint("AppDevices.Add");
        Store& s = net_->Db();
        Store::NewDevice d;
        d.name = name;
        if (tmpl) {
            // Only templates made by this object model carry an id here. Any other DeviceTemplate
            // implementation, or a template removed since, is refused with kErrNotFound.
            auto* t = dynamic_cast<DeviceTemplateImpl*>(tmpl.get());
            if (!t || !s.Template(t->Id()))
                throw Error(kErrNotFound, "Unknown device template for \"" + name + "\"");
            d.templateId = t->Id();
            d.programId = s.Template(t->Id())->programId;
        } else {
            // Without a template the device gets a program ID of sixteen zeros.
            d.programId = "0000000000000000";
        }
        // Without a channel the device goes on the first listed channel, or channel id 0 when the
        // network lists none.
        d.channelId = channel ? channel->Id() : (s.Channels().empty() ? 0 : s.Channels().front().id);
        std::uint32_t h = 0;
        // Adding the device and listing it in the subsystem commit together. If either step fails,
        // the rollback leaves neither.
        s.Begin();
        try {
            h = s.AddDevice(d);
            if (sub_ != kAllHandle) s.AddDeviceToSubsystem(sub_, h);
            s.Commit();
        } catch (...) {
            s.Rollback();
            throw;
        }
        return std::make_shared<AppDeviceImpl>(net_, *s.Device(h));
    }
    // Removing from "ALL" deletes the device; elsewhere it leaves this
    // subsystem, and is deleted once no subsystem lists it.
    void Remove(int index) override {
        FaultPoint("AppDevices.Remove");
        const auto& l = List();
        if (index < 1 || index > static_cast<int>(l.size()))
            NoItem("AppDevices", index, static_cast<int>(l.size()));
        const std::uint32_t h = l[index - 1];
        Store& s = net_->Db();
        // From ALL the device is deleted outright, whatever subsystems still list it.
        if (sub_ == kAllHandle) return s.DeleteDevice(h);
        s.RemoveDeviceFromSubsystem(sub_, h);
        // Take a device listed in A and B. Removing it from A keeps it, since B still lists it;
        // removing it then from B deletes it.
        if (!ListedAnywhere(s, h)) s.DeleteDevice(h);
    }

private:
    static bool ListedAnywhere(Store& s, std::uint32_t h) {
        // Walks the subsystem tree depth-first from the top level. A handle whose subsystem is
        // gone is skipped.
        std::vector<std::int32_t> stack(s.TopLevel().begin(), s.TopLevel().end());
        while (!stack.empty()) {
            auto* r = s.Subsystem(stack.back());
            stack.pop_back();
            if (!r) continue;
            if (std::find(r->devices.begin(), r->devices.end(), h) != r->devices.end()) return true;
            stack.insert(stack.end(), r->children.begin(), r->children.end());
        }
        return false;
    }
    const std::vector<std::uint32_t>& List() {
        Store& s = net_->Db();
        // ALL lists every device of the network. Any other handle must still name a subsystem, or
        // kErrNotFound is thrown.
        if (sub_ == kAllHandle) return s.AllDevices();
        auto* r = s.Subsystem(sub_);
        if (!r)
            throw Error(kErrNotFound,
                        "The subsystem with handle " + std::to_string(sub_) + " no longer exists");
        return r->devices;
    }
    NetPtr net_;
    std::int32_t sub_;
};

class RouterImpl : public Router {
public:
    explicit RouterImpl(const RouterRec& r) : handle_(r.handle), name_(r.name) {}
    std::string Name() const override {
        FaultPoint("Router.Name");
        return name_;
    }
    std::int16_t Handle() const override {
        FaultPoint("Router.Handle");
        return handle_;
    }

private:
    std::int16_t handle_;
    std::string name_;
};

class RoutersImpl : public Routers {
public:
    RoutersImpl(NetPtr n, std::int32_t sub) : net_(std::move(n)), sub_(sub) {}
    int Count() override {
        FaultPoint("Routers.Count");
        return static_cast<int>(List().size());
    }
    Ptr<Router> Item(int index) override {
        FaultPoint("Routers.Item");
        const auto& l = List();
        if (index < 1 || index > static_cast<int>(l.size()))
            NoItem("Routers", index, static_cast<int>(l.size()));
        return std::make_shared<RouterImpl>(*net_->Db().Router(l[index - 1]));
    }
    void Remove(int index) override {
        FaultPoint("Routers.Remove");
        const auto& l = List();
        if (index < 1 || index > static_cast<int>(l.size()))
            NoItem("Routers", index, static_cast<int>(l.size()));
        const std::int16_t h = l[index - 1];
        // Only removal from ALL calls DeleteRouter; anywhere else the router is only taken off
        // this subsystem's list.
        if (sub_ == kAllHandle)
            net_->Db().DeleteRouter(h);
        else
            net_->Db().RemoveRouterFromSubsystem(sub_, h);
    }

private:
    const std::vector<std::int16_t>& List() {
        Store& s = net_->Db();
        if (sub_ == kAllHandle) return s.AllRouters();
        auto* r = s.Subsystem(sub_);
        if (!r)
            throw Error(kErrNotFound,
                        "The subsystem with handle " + std::to_string(sub_) + " no longer exists");
        return r->routers;
    }
    NetPtr net_;
    std::int32_t sub_;
};

class SubsystemsImpl;

class SubsystemImpl : public Subsystem {
public:
    SubsystemImpl(NetPtr n, const SubsystemRec& r) : net_(std::move(n)), handle_(r.handle), name_(r.name) {}
    std::string Name() const override {
        FaultPoint("Subsystem.Name");
        return name_;
    }
    std::int32_t Handle() const override {
        FaultPoint("Subsystem.Handle");
        return handle_;
    }
    Ptr<AppDevices> GetAppDevices() override {
        FaultPoint("Subsystem.GetAppDevices");
        return std::make_shared<AppDevicesImpl>(net_, handle_);
    }
    Ptr<Routers> GetRouters() override {
        FaultPoint("Subsystem.GetRouters");
        return std::make_shared<RoutersImpl>(net_, handle_);
    }
    Ptr<Subsystems> GetSubsystems() override;

private:
    NetPtr net_;
    std::int32_t handle_;
    std::string name_;
};

class SubsystemsImpl : public Subsystems {
public:
    SubsystemsImpl(NetPtr n, std::int32_t parent) : net_(std::move(n)), parent_(parent) {}
    int Count() override {
        FaultPoint("Subsystems.Count");
        return static_cast<int>(List().size());
    }
    Ptr<Subsystem> Item(int index) override {
        FaultPoint("Subsystems.Item");
        const auto& l = List();
        if (index < 1 || index > static_cast<int>(l.size()))
            NoItem("Subsystems", index, static_cast<int>(l.size()));
        return std::make_shared<SubsystemImpl>(net_, *net_->Db().Subsystem(l[index - 1]));
    }
    Ptr<Subsystem> Item(const std::string& path) override {
        FaultPoint("Subsystems.Item");
        Store& s = net_->Db();
        // The path is walked one dot-separated part at a time from this list's parent, each part
        // matched without regard to case. From the top, "Plant.hall2" finds Plant, then hall2
        // among its children.
        std::int32_t at = parent_;
        std::size_t start = 0;
        while (true) {
            const auto dot = path.find('.', start);
            const std::string part =
                Lower(path.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
            // at 0 stands for the top level, which is where parent_ 0 starts.
            const auto& list = at ? s.Subsystem(at)->children : s.TopLevel();
            std::int32_t found = 0;
            for (auto h : list)
                if (Lower(s.Subsystem(h)->name) == part) {
                    found = h;
                    break;
                }
            // The message names the whole path, not the part that failed.
            if (!found) throw Error(kErrNotFound, "No subsystem \"" + path + "\" in \"" + net_->name + "\"");
            at = found;
            if (dot == std::string::npos) break;
            start = dot + 1;
        }
        return std::make_shared<SubsystemImpl>(net_, *s.Subsystem(at));
    }
    Ptr<Subsystem> Add(const std::string& name) override {
        FaultPoint("Subsystems.Add");
        // ALL cannot take children; any other parent is passed to the store.
        if (parent_ == kAllHandle) throw Error(kErrBadValue, "The subsystem \"ALL\" takes no subsystems");
        const std::int32_t h = net_->Db().AddSubsystem(parent_, name);
        return std::make_shared<SubsystemImpl>(net_, *net_->Db().Subsystem(h));
    }

private:
    const std::vector<std::int32_t>& List() {
        Store& s = net_->Db();
        // Parent 0 lists the top level.
        if (!parent_) return s.TopLevel();
        auto* r = s.Subsystem(parent_);
        if (!r)
            throw Error(kErrNotFound,
                        "The subsystem with handle " + std::to_string(parent_) + " no longer exists");
        return r->children;
    }
    NetPtr net_;
    std::int32_t parent_;
};

Ptr<Subsystems> SubsystemImpl::GetSubsystems() {
    return std::make_shared<SubsystemsImpl>(net_, handle_);
}

// ------------------------------------------------------------ system

class HostNodeImpl : public HostNode {
public:
    explicit HostNodeImpl(NetPtr n) : net_(std::move(n)) {}
    Ptr<NetworkInterface> GetNetworkInterface() override {
        FaultPoint("HostNode.GetNetworkInterface");
        return net_->hostInterface;
    }
    void SetNetworkInterface(Ptr<NetworkInterface> ni) override {
        FaultPoint("HostNode.SetNetworkInterface");
        net_->hostInterface = std::move(ni);
    }

private:
    NetPtr net_;
};

class TransferImpl : public Transfer {
public:
    explicit TransferImpl(NetPtr n) : net_(std::move(n)) {}
    void Open(Ptr<AppDevice> device) override {
        FaultPoint("Transfer.Open");
        if (!device) throw Error(kErrBadValue, "Transfer.Open needs a device");
        // A transfer already held is released when the new one is assigned.
        open_ = net_->Link("Transfer.Open").OpenTransfer(net_->Ref(device->Handle()));
    }
    int Mode() override {
        FaultPoint("Transfer.Mode");
        return Current().Mode();
    }
    void SetMode(int kind) override {
        FaultPoint("Transfer.SetMode");
        Current().SetMode(kind);
        // Each mode starts a new file, so the byte count starts again from 0.
        written_ = 0;
    }
    // The whole file must fit the unit: a write that would take it past
    // the unit's memory is refused before it is sent.
    void Write(const std::vector<std::uint8_t>& bytes) override {
        FaultPoint("Transfer.Write");
        FieldTransfer& t = Current();
        // The size is checked cumulatively: after 1000 bytes, a 500-byte write is checked as 1500
        // bytes of this mode's file.
        if (const std::string why = CheckUnitSize(t.Mode(), written_ + bytes.size()); !why.empty())
            throw Error(kErrTooLarge, why);
        t.Write(bytes);
        // Counted only after the link accepted the write.
        written_ += bytes.size();
    }
    void Close() override {
        FaultPoint("Transfer.Close");
        if (!open_) return;
        // open_ is emptied first, so the transfer is closed once. If Close throws, a later Mode or
        // Write fails with kErrNotOpen.
        auto t = std::move(open_);
        t->Close();
    }

private:
    FieldTransfer& Current() {
        if (!open_) throw Error(kErrNotOpen, "The transfer is not open");
        return *open_;
    }
    NetPtr net_;
    std::unique_ptr<FieldTransfer> open_;
    std::uint64_t written_ = 0;  // bytes of the current mode's file
};

class SystemImpl : public System {
public:
    explicit SystemImpl(NetPtr n) : net_(std::move(n)) {}

    void Open() override {
        FaultPoint("System.Open");
        // Db() is called first, so if it throws the system is not marked open.
        net_->Db();
        net_->systemOpen = true;
    }
    void Close() override {
        FaultPoint("System.Close");
        net_->Disconnect();
        net_->systemOpen = false;
    }
    bool IsOpen() const override {
        FaultPoint("System.IsOpen");
        // The system counts as open only while the store also exists.
        return net_->store && net_->systemOpen;
    }
    int OpenMode() const override {
        FaultPoint("System.OpenMode");
        return net_->openMode;
    }
    void SetOpenMode(int mode) override {
        FaultPoint("System.SetOpenMode");
        net_->openMode = mode;
    }
    int OffNet() const override {
        FaultPoint("System.OffNet");
        return net_->offNet;
    }
    void SetOffNet(int offNet) override {
        FaultPoint("System.SetOffNet");
        // Any nonzero value goes off-net: the link is torn down and the value kept.
        if (offNet) {
            net_->Disconnect();
            net_->offNet = offNet;
            return;
        }
        // An existing link means the network is already on-net, and nothing is done.
        if (net_->link) return;
        auto ni = net_->hostInterface;
        if (!ni) throw Error(kErrOffNet, "The host of \"" + net_->name + "\" has no network interface");
        if (!ni->IsNsi())
            throw Error(kErrNotAnNsi, "The network interface \"" + ni->Name() + "\" is not an NSI");
        auto factory = GetFieldLinkFactory();
        if (!factory)
            throw Error(kErrOffNet, "No field driver is available for the interface \"" + ni->Name() +
                                        "\" (" + ni->Endpoint() + ")");
        auto link = factory(ni->Endpoint(), *ni);
        if (!link)
            throw Error(kErrInterfaceNoAnswer, "The interface \"" + ni->Name() + "\" cannot be reached");
        // The callbacks hold the server weakly, so the link does not keep it alive; once the
        // server is gone they do nothing.
        std::weak_ptr<ServerCore> server = net_->server;
        link->SetProgress([server] {
            if (auto s = server.lock(); s && s->progress) s->progress();
        });
        link->SetTransferProgress([server](std::uint64_t sent, std::uint64_t total) {
            if (auto s = server.lock(); s && s->transferred) s->transferred(sent, total);
        });
        // If Connect or a later step throws, the local link is destroyed and the network stays
        // off-net with no link.
        link->Connect();
        // A host ID set while off-net is pushed to the new link.
        if (!net_->hostId.empty()) link->SetHostId(net_->hostId);
        std::weak_ptr<NetworkCore> weak = net_;
        // The pin sink holds the network weakly, just as the callbacks hold the server.
        link->SetServicePinSink([weak](const FieldUnit& u) { DeliverPin(weak, u); });
        // The link is published and offNet cleared only when every step has succeeded.
        net_->link = std::move(link);
        net_->offNet = 0;
    }

    Ptr<HostNode> Host() override {
        FaultPoint("System.Host");
        return std::make_shared<HostNodeImpl>(net_);
    }
    std::string HostId() const override {
        FaultPoint("System.HostId");
        // On-net the link's host ID is the answer. SetHostId keeps the link's copy and the
        // network's copy in step.
        return net_->link ? net_->link->HostId() : net_->hostId;
    }
    void SetHostId(const std::string& id) override {
        FaultPoint("System.SetHostId");
        if (net_->link) net_->link->SetHostId(id);
        net_->hostId = id;
    }
    void PrepareLoad(int a, int b) override {
        FaultPoint("System.PrepareLoad");
        net_->Link("System.PrepareLoad").PrepareLoad(a, b);
    }
    std::uint32_t HostHandle() override {
        FaultPoint("System.HostHandle");
        return net_->Db().HostHandle();
    }

    Ptr<Subsystems> GetSubsystems() override {
        FaultPoint("System.GetSubsystems");
        // The comma expression calls Db() first, so a failure there comes before the view is
        // built; it then passes net_, with parent 0 meaning the top level.
        return std::make_shared<SubsystemsImpl>((net_->Db(), net_), 0);
    }
    Ptr<TemplateLibrary> GetTemplateLibrary() override {
        FaultPoint("System.GetTemplateLibrary");
        return std::make_shared<TemplateLibraryImpl>(net_);
    }
    Ptr<Transfer> GetTransfer() override {
        FaultPoint("System.GetTransfer");
        return std::make_shared<TransferImpl>(net_);
    }

    void StartTransaction() override {
        FaultPoint("System.StartTransaction");
        net_->Db().Begin();
    }
    void CommitTransaction() override {
        FaultPoint("System.CommitTransaction");
        net_->Db().Commit();
    }
    // Also aborts a device operation in progress (a Load cancelled from the
    // progress callback or another thread); that alone is not an error when
    // no database transaction is open.
    void CancelTransaction() override {
        FaultPoint("System.CancelTransaction");
        // Three cases. With the link busy and no open transaction, only the operation is
        // cancelled. With the link busy and a transaction open, the operation is cancelled and the
        // transaction rolled back. With the link idle, this is a plain rollback.
        const bool aborting = net_->link && net_->link->Busy();
        if (aborting) net_->link->Cancel();
        if (aborting && !net_->Db().InTransaction()) return;
        net_->Db().Rollback();
    }
    void BeginLongOperation(int) override {
        FaultPoint("System.BeginLongOperation");
        if (net_->server->progress) net_->server->progress();
    }
    void EndLongOperation() override { FaultPoint("System.EndLongOperation"); }

    int GetMode() override {
        FaultPoint("System.GetMode");
        return net_->Link("System.GetMode").GetMode();
    }
    void SetMode(int mode) override {
        FaultPoint("System.SetMode");
        net_->Link("System.SetMode").SetMode(mode);
    }
    void PrepareDiscovery(bool flag, const std::string& hostId) override {
        FaultPoint("System.PrepareDiscovery");
        auto units = net_->Link("System.PrepareDiscovery").PrepareDiscovery(flag, hostId);
        Store& s = net_->Db();
        // A unit found by an earlier discovery that this one did not find has
        // been unplugged or configured since: it is no longer a discovered,
        // uninstalled device.
        std::set<std::string> found;
        // Sarvik IDs are compared in lower case on this side.
        for (const auto& u : units) found.insert(Lower(u.sarvikId));
        if (const SubsystemRec* uninstalled = s.Subsystem(kUninstalledHandle)) {
            // Copied, since DeleteDevice can change the subsystem's own list while it is walked.
            const std::vector<std::uint32_t> listed = uninstalled->devices;
            for (const std::uint32_t h : listed) {
                const DeviceRec* d = s.Device(h);
                // Only status 101, the status this discovery gives the devices it adds, is
                // removed; other devices under Uninstalled are kept.
                if (d && d->status == 101 && !found.count(Lower(d->sarvikId))) s.DeleteDevice(h);
            }
        }
        // Units not yet in the database are listed under "Discovered.Uninstalled".
        for (const auto& u : units) {
            // A unit whose Sarvik ID the database already holds, discovered or installed, is not
            // added again.
            if (s.DeviceBySarvikId(u.sarvikId)) continue;
            Store::NewDevice d;
            d.name = "Discovered " + u.sarvikId;
            d.programId = u.programId;
            d.location = u.location;
            d.sarvikId = u.sarvikId;
            // A field channel the database does not know goes on the first channel.
            d.channelId = s.Channels().empty() ? u.channelId : s.Channels().front().id;
            for (const auto& c : s.Channels())
                if (c.id == u.channelId) d.channelId = c.id;
            d.status = 101;
            // The last template whose program ID matches, without regard to case, wins. With no
            // match the device has no template.
            for (const auto& t : s.Templates())
                if (Lower(t.programId) == Lower(u.programId)) d.templateId = t.id;
            const std::uint32_t h = s.AddDevice(d);
            s.AddDeviceToSubsystem(kUninstalledHandle, h);
        }
    }

    DeviceDetails DeviceByHandle(std::uint32_t handle) override {
        FaultPoint("System.DeviceByHandle");
        return net_->Db().Details(handle);
    }
    RouterDetails RouterByHandle(std::int16_t handle) override {
        FaultPoint("System.RouterByHandle");
        return net_->Db().RouterDetailsOf(handle);
    }
    std::vector<int> ChannelIds() override {
        FaultPoint("System.ChannelIds");
        std::vector<int> out;
        for (const auto& c : net_->Db().Channels()) out.push_back(c.id);
        return out;
    }

    void SendFileToDevice(std::uint32_t handle, int kind, const std::vector<std::uint8_t>& bytes,
                          std::size_t chunkSize, int chunkRetries) override {
        auto& link = net_->Link("System.SendFileToDevice");
        const DeviceRef ref = net_->Ref(handle);
        // The binding is checked here, before the size check and without a field call.
        if (ref.sarvikId.empty())
            throw Error(kErrNotBound,
                        "The device \"" + ref.name + "\" is not bound to a unit (no Sarvik ID)");
        // The whole file is checked against the unit's limit for its kind before anything is sent.
        if (const std::string why = CheckUnitSize(kind, bytes.size()); !why.empty())
            throw Error(kErrTooLarge, why);
        link.SendFile(ref, kind, bytes, chunkSize, chunkRetries, net_->server->progress);
    }

private:
    static void DeliverPin(const std::weak_ptr<NetworkCore>& weak, const FieldUnit& u) {
        // Runs on the link's event thread. If the network is gone, the event is dropped.
        auto net = weak.lock();
        if (!net) return;
        auto server = net->server;
        // The delivery locks the network again when it runs, since a poster may run it later. The
        // server is held strongly so that its event mutex and handler stay valid.
        auto deliver = [weak, u, server] {
            auto net = weak.lock();
            std::function<void(const ServicePinEvent&)> handler;
            {
                std::lock_guard lock(server->eventMutex);
                // The handler is copied under the lock and called outside it, so it may set or
                // clear the handler without waiting on this mutex.
                handler = server->pinHandler;
            }
            if (!handler) return;
            ServicePinEvent e;
            e.channelHandle = u.channelId;
            e.subnet = u.subnet;
            e.sarvikId = u.sarvikId;
            e.programId = u.programId;
            e.location = u.location;
            e.node = u.node;
            e.flags = u.flags;
            // deviceHandle is set only when the store has a device with this Sarvik ID.
            if (net && net->store)
                if (auto h = net->store->DeviceBySarvikId(u.sarvikId))
                    e.deviceHandle = static_cast<std::int32_t>(*h);
            handler(e);
        };
        ObjectServer::Poster poster;
        {
            std::lock_guard lock(server->eventMutex);
            poster = server->poster;
        }
        // With a poster, the delivery runs wherever the poster runs it; without one it runs here,
        // on the link's event thread.
        if (poster)
            poster(deliver);
        else
            deliver();
    }
    NetPtr net_;
};

class SystemsImpl : public Systems {
public:
    explicit SystemsImpl(NetPtr n) : net_(std::move(n)) {}
    int Count() override {
        FaultPoint("Systems.Count");
        // A network has one system while its store exists, none otherwise.
        return net_->store ? 1 : 0;
    }
    Ptr<System> Item(int index) override {
        FaultPoint("Systems.Item");
        // Db() is called before the index check, so its failure comes first.
        net_->Db();
        if (index != 1) NoItem("Systems of \"" + net_->name + "\"", index, 1);
        return std::make_shared<SystemImpl>(net_);
    }

private:
    NetPtr net_;
};

}  // namespace

void NetworkCore::Disconnect() {
    if (link) {
        // Pin delivery is stopped before the link disconnects, so no pin event arrives during
        // teardown.
        link->SetServicePinSink({});
        link->Disconnect();
        link.reset();
    }
    // offNet becomes 1 even when no link was open.
    offNet = 1;
}

Ptr<Systems> MakeSystems(std::shared_ptr<NetworkCore> net) {
    return std::make_shared<SystemsImpl>(std::move(net));
}
Ptr<Channels> MakeChannels(std::shared_ptr<NetworkCore> net) {
    return std::make_shared<ChannelsImpl>(std::move(net));
}

}  // namespace ovx::detail
