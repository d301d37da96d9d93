/*
 * Turns vqtool's arguments into a ToolCommand using CLI11, for either the compress or the load
 * subcommand. Validators check single values during `app.parse`; ParseCommandLine then checks the
 * rules that join several options and makes every path absolute. For load, it also reports every
 * fault it can find before any VQ is touched. It then picks the command kind: Compress, Load,
 * Watch (a worker with --watch) or Station (several interfaces or --watch). Every usage error
 * prints one line to stderr and returns kExitUsage; the other paths return -1 or the result of
 * MakeStationArgs or SingleInterfaceIds.
 */
#include "CommandLine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "compress/CompressOptions.h"
#include "compress/CompressRules.h"
#include "compress/SubsystemList.h"
#include "load/FileChecks.h"
#include "vqfield/apb.h"

namespace {

// The text at the head of --help, given to CLI::App as its description.
const char* const kDescription =
    "vqtool: runs the Vaquor Loading Wizard's long operations without a window, for scripts. It works on the "
    "same object server and follows the same rules as the wizard.";

// Attached to the app and to both subcommands, so `vqtool load --help` shows the environment and
// exit codes too.
const char* const kFooter =
    "Environment:\n"
    "  OVX_HOME       the object server's data folder (network databases)\n"
    "  TESSARIN_PATH  the install directory; its Vq folder receives the program log\n"
    "                 (without it, the \"Tessarin Path\" setting of organisation \"Tessarin\")\n"
    "  XDG_RUNTIME_DIR  load: the user's runtime folder; vaquor/~~~td in it is the temporary\n"
    "                 database, ~~~td.lock beside it names the one process using it\n"
    "  XDG_CACHE_HOME   load: the same, without a runtime folder (default ~/.cache)\n"
    "\n"
    "Exit codes:\n"
    "  0  done (compress: the file is written; its full path is the last line on stdout;\n"
    "     load: every VQ is loaded)\n"
    "  1  the compression failed, or a VQ failed to load; the reason is in the progress lines\n"
    "  2  usage or set-up error: bad arguments, unknown network, database or object server\n"
    "     not openable, missing or read-only output folder, an input file that is missing,\n"
    "     a folder, a FIFO or device, unreadable or empty, interface or template that cannot\n"
    "     be used; for load also a file a VQ would refuse, a Sarvik ID given twice or a\n"
    "     report folder that cannot be written to (all said before any VQ is touched)\n"
    "  3  interrupted by Ctrl-C, SIGTERM or SIGHUP (a second signal ends the program at once)";

QString FromLocal(const std::string& s) {
    // Arguments arrive in the local 8-bit encoding; passing the length explicitly converts exactly
    // `s.size()` bytes.
    return QString::fromLocal8Bit(s.data(), static_cast<qsizetype>(s.size()));
}

// The version numbers take the same text as the options dialog.
CLI::Validator VersionNumber() {
    // A CLI11 validator passes on an empty return and otherwise uses the text as the error. Only
    // acceptance matters here; the value is parsed again after the parse when --major or --minor
    // is copied.
    return CLI::Validator(
        [](std::string& text) -> std::string {
            unsigned value = 0;
            if (ParseVersionNumber(FromLocal(text), value)) return {};
            return "needs an unsigned number, not \"" + text + "\"";
        },
        "");
}

CLI::Validator NotEmpty() {
    // `required()` only demands that the option appears, so `--network ""` would pass without this
    // check.
    return CLI::Validator(
        [](std::string& text) -> std::string { return text.empty() ? "needs a value" : ""; }, "");
}

void Complain(const std::string& text) {
    // Every usage fault goes through here, one line on stderr followed by the --help hint.
    std::fprintf(stderr, "vqtool: %s\nRun with --help for more information.\n", text.c_str());
}

// What is wrong with an input file, or empty. Nothing but a regular file is
// ever opened: a FIFO would wait for a writer, a device would never end.
std::string InputFileFault(const std::string& path) {
    // stat follows symlinks, so a link to a regular file is accepted. The checks run in order:
    // existence, folder, file type, readability, size. For example, an unreadable empty file is
    // reported as unreadable, not empty.
    struct stat st {};
    // ENOTDIR counts as missing too; it comes up when a path component such as "a.txt/b" is a
    // file.
    if (::stat(path.c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR
                   ? "no such file \"" + path + "\""
                   : "\"" + path + "\" cannot be reached (" + std::strerror(errno) + ")";
    // A folder is tested before the regular-file test so it gets its own message.
    if (S_ISDIR(st.st_mode)) return "\"" + path + "\" is a folder, not a file";
    if (!S_ISREG(st.st_mode)) return "\"" + path + "\" is not a regular file (a FIFO, socket or device)";
    // The file is opened only to prove it can be read, then closed at once.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "\"" + path + "\" cannot be read (" + std::strerror(errno) + ")";
    ::close(fd);
    if (st.st_size == 0) return "\"" + path + "\" is empty";
    return {};
}

// A file that must be there and readable, as the pages check theirs before Next.
CLI::Validator ExistingFile() {
    // "FILE" is the type name CLI11 shows in the help.
    return CLI::Validator(
        [](std::string& text) -> std::string {
            if (text.empty()) return "needs a value";
            return InputFileFault(text);
        },
        "FILE");
}

// A file to write: when something is there already it must be a regular
// file, which the report replaces (a FIFO would hold the tool until read).
CLI::Validator OutputFile() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            if (text.empty()) return "needs a value";
            struct stat st {};
            // Any stat failure is taken as "nothing there yet", so the file will be created and
            // the path is accepted.
            if (::stat(text.c_str(), &st) != 0) return {};
            if (S_ISDIR(st.st_mode)) return "\"" + text + "\" is a folder, not a file";
            if (!S_ISREG(st.st_mode))
                return "\"" + text + "\" is not a regular file (a FIFO, socket or device)";
            return {};
        },
        "FILE");
}

// A script's typing slip is caught before a unit is touched: a Sarvik ID
// is a chip's 48 bits, 12 hexadecimal digits in either case. (The batch
// page keeps its own rule, the length alone.)
CLI::Validator SarvikIdText() {
    // Each --sarvik value is checked on its own while parsing.
    return CLI::Validator(
        [](std::string& text) -> std::string {
            // Only the ID part is checked. For example, "eth0:04a1b2c3e001" checks "04a1b2c3e001",
            // which is 12 hexadecimal digits and passes.
            QString iface, id;  // "INTERFACE:ID" names the unit's interface
            SplitSarvikText(FromLocal(text), iface, id);
            return vqfield::IsSarvikIdText(id.toStdString())
                       ? ""
                       : "a Sarvik ID is 12 characters, each a hexadecimal digit (0-9, A-F), not \"" + text +
                             "\"";
        },
        "ID");
}

// An ID named twice would load one unit twice and report it twice; the
// field compares them ignoring case, so the batch does too.
std::string RepeatedSarvikId(const std::vector<std::string>& ids) {
    // Compares every pair and reports the later ID of the first repeat found. For example,
    // {"04a1b2c3e001", "04A1B2C3E001"} matches at k=1, j=0, so the second is named as a repeat of
    // the first.
    for (std::size_t k = 0; k < ids.size(); ++k)
        for (std::size_t j = 0; j < k; ++j)
            if (vqfield::Upper(ids[j]) == vqfield::Upper(ids[k]))
                return "--sarvik \"" + ids[k] + "\" is given twice (as \"" + ids[j] +
                       "\"; IDs are compared ignoring letter case): each VQ is loaded once";
    return {};
}

// The report is written after the whole load; a folder it cannot be written
// to must be said before the load starts. Proved by creating a file there:
// mode bits say nothing to root.
std::string ReportFolderFault(const QString& report) {
    // A relative --json path resolves against the current folder; its containing folder is what
    // gets probed.
    const QString folder = QFileInfo(report).absolutePath();
    const std::string dir = QFile::encodeName(folder).toStdString();
    struct stat st {};
    // A missing path and a path that is not a folder both get the same message.
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return "--json: the folder \"" + dir + "\" does not exist";
    // mkstemp replaces the XXXXXX in place, so it needs this writable buffer. The probe file is
    // unlinked straight away, so no trace is left.
    std::string probe = dir + "/.vqtool-report-XXXXXX";
    const int fd = ::mkstemp(probe.data());
    if (fd < 0)
        return "--json: the folder \"" + dir + "\" cannot be written to (" + std::strerror(errno) + ")";
    ::close(fd);
    ::unlink(probe.c_str());
    return {};
}

// Each file the load would send must pass the check a VQ applies.
std::string LoadFilesFault(const LoadArgs& l) {
    // The order of this table decides which fault is reported when several files are bad: image,
    // then event list, program and database.
    const std::pair<const char*, std::pair<LoadFile, QString>> files[] = {
        {"--image", {LoadFile::Image, l.image}},
        {"--event-list", {LoadFile::EventList, l.eventList}},
        {"--program", {LoadFile::Program, l.program}},
        {"--database", {LoadFile::Database, l.database}},
    };
    for (const auto& [option, file] : files) {
        // An option that was not given has an empty path and is not checked.
        if (file.second.isEmpty()) continue;
        // Only the first refusal is returned, prefixed with the option's name.
        const QString refusal = LoadFileProblem(file.first, file.second);
        if (!refusal.isEmpty()) return std::string(option) + ": " + refusal.toLocal8Bit().toStdString();
    }
    return {};
}

QString Absolute(const std::string& path) {
    // An empty argument stays an empty QString, so "not given" remains `isEmpty()` further on.
    return path.empty() ? QString() : QDir::toNativeSeparators(QFileInfo(FromLocal(path)).absoluteFilePath());
}

}  // namespace

int ParseCommandLine(int argc, const char* const* argv, ToolCommand& command) {
    CompressArgs& args = command.compress;
    CLI::App app(kDescription, "vqtool");
    // VQ_VERSION is joined to the literal by string concatenation, so it must expand to a string
    // literal.
    app.set_version_flag("--version", "vqtool " VQ_VERSION);
    app.footer(kFooter);

    // Option values land in these locals and are copied into `command` only after the checks that
    // follow the parse.
    std::string network, output, major, minor;
    std::vector<std::string> subsystems;
    CLI::App* compress = app.add_subcommand("compress",
                                            "Compresses subsystem hierarchies of a network database into a "
                                            ".q70 file, as the compression page does.");
    compress->footer(kFooter);
    compress->add_option("--network", network, "the network database, as the database page lists it")
        ->required()
        ->check(NotEmpty());
    // Each --subsystem takes one value, and repeats collect into `subsystems` in the order given.
    compress
        ->add_option(
            "--subsystem", subsystems,
            "a hierarchy by its full dotted path; repeat in the order wanted (at most 16, none inside "
            "another)")
        ->required()
        ->check(NotEmpty())
        ->allow_extra_args(false)
        ->take_all();
    compress->add_option("--output", output, "the file to write (made absolute against the current folder)")
        ->required()
        ->check(NotEmpty());
    compress->add_option("--major", major, "major database version (default: the profile's, 1)")
        ->type_name("N")
        ->check(VersionNumber());
    compress->add_option("--minor", minor, "minor database version (default: the profile's, 0)")
        ->type_name("N")
        ->check(VersionNumber());

    std::string xif, eventList, database, image, program, json;
    std::vector<std::string> interfaces;
    // 1 is the default when --option is absent, matching its help text.
    int option = 1;
    std::vector<std::string> sarvikIds;
    CLI::App* load = app.add_subcommand(
        "load",
        "Loads VQs as the load page does: the temporary database on the interface, the template, then "
        "each VQ in the order given.");
    load->footer(kFooter);
    load->add_option("--interface", interfaces,
                     "the network interface the VQs are plugged into; repeat it to load on several at "
                     "once, one worker each")
        ->required()
        ->check(NotEmpty());
    load->add_option("--xif", xif, "the VQ's external interface file (its .xfb beside it)")
        ->required()
        ->check(ExistingFile());
    load->add_option("--event-list", eventList, "the event list (.etl); needed unless --option 2")
        ->check(ExistingFile());
    load->add_option("--database", database, "the compressed database (.q70); needed unless --option 2")
        ->check(ExistingFile());
    load->add_option("--image", image, "the application image (.apb); loaded into each VQ when given")
        ->check(ExistingFile());
    load->add_option("--program", program,
                     "the compiled interpreted program (.x); without it the default program is sent")
        ->check(ExistingFile());
    // The range is inclusive, so 0, 1 and 2 are accepted.
    load->add_option("--option", option,
                     "the main option: 0 compress and load, 1 load database (default), 2 application only")
        ->check(CLI::Range(0, 2));
    bool discover = false;
    // One --sarvik may be followed by several IDs, and each one is validated.
    CLI::Option* sarvikOption =
        load->add_option("--sarvik", sarvikIds,
                         "the Sarvik IDs of the VQs, in loading order (12 hexadecimal digits each, "
                         "each ID once); with several interfaces each as INTERFACE:ID")
            ->check(SarvikIdText())
            ->allow_extra_args(true)
            ->take_all();
    // Giving --discover together with --sarvik is a parse error, as is --retry-failed with either
    // of them.
    CLI::Option* discoverOption =
        load->add_flag("--discover", discover,
                       "load the unconfigured VQs found on the interface, as the batch page finds them")
            ->excludes(sarvikOption);
    std::string retryReport;
    load->add_option("--retry-failed", retryReport,
                     "load again the VQs that a --json report of an earlier run shows as failed, stopped or "
                     "not reached, in their order")
        ->type_name("REPORT.json")
        ->check(ExistingFile())
        ->excludes(sarvikOption)
        ->excludes(discoverOption);
    load->add_option("--json", json, "also write one record per VQ to this file")->check(OutputFile());
    bool worker = false;  // a load station's own child, on its interface's temporary database
    // An empty group hides --worker from the help.
    load->add_flag("--worker", worker)->group("");
    bool watch = false, retry = false;
    CLI::Option* watchOption =
        load->add_flag("--watch", watch,
                       "keep discovering on every interface and load each unconfigured VQ as it appears, "
                       "one at a time per interface, until Ctrl-C")
            ->excludes(sarvikOption);
    // --retry without --watch fails during the parse.
    load->add_flag("--retry", retry,
                   "with --watch: a VQ that failed is tried again without being plugged back")
        ->needs(watchOption);
    // Zero subcommands is allowed so that bare --help and --version work; the missing-command case
    // is reported after the load branch.
    app.require_subcommand(0, 1);

    // A word in the command's place that is not a command is named as such.
    if (argc > 1 && argv[1][0] != '-' && std::string(argv[1]) != compress->get_name() &&
        std::string(argv[1]) != load->get_name()) {
        Complain("unknown command \"" + std::string(argv[1]) + "\"");
        return kExitUsage;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // --help and --version arrive as a ParseError with the Success code; `app.exit` prints the
        // output and returns that code.
        if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) return app.exit(e);
        Complain(e.what());
        return kExitUsage;
    }
    if (load->parsed()) {
        // These are rules CLI11 cannot express across options. They run in order, so the first one
        // broken is the one reported.
        if (option != 2 && (database.empty() || eventList.empty())) {
            Complain("--database and --event-list are needed unless --option 2");
            return kExitUsage;
        }
        // --watch alone is enough, and so is a retry report, since it supplies the IDs.
        if (sarvikIds.empty() && !discover && !watch && retryReport.empty()) {
            Complain("--sarvik or --discover is required, or --retry-failed with a report");
            return kExitUsage;
        }
        if (option == 2 && image.empty()) {
            Complain("--option 2 loads the application image only: --image is needed");
            return kExitUsage;
        }
        command.kind = ToolCommand::Kind::Load;
        LoadArgs& l = command.load;
        // `required()` guarantees at least one interface; the others are used only on the station
        // path.
        l.interfaceName = FromLocal(interfaces.front());
        l.xif = Absolute(xif);
        l.eventList = Absolute(eventList);
        l.database = Absolute(database);
        l.image = Absolute(image);
        l.program = Absolute(program);
        l.option = option;
        // The ID texts are not stored in `l`; they go to MakeStationArgs or SingleInterfaceIds.
        QStringList sarvikTexts;
        for (const std::string& id : sarvikIds) sarvikTexts << FromLocal(id);
        l.discover = discover;
        l.json = Absolute(json);
        // Everything that can be known wrong is said now, before any unit is touched.
        for (const std::string& fault :
             {RepeatedSarvikId(sarvikIds), l.json.isEmpty() ? std::string() : ReportFolderFault(l.json),
              LoadFilesFault(l)}) {
            if (fault.empty()) continue;
            Complain(fault);
            return kExitUsage;
        }
        // The retry path returns before the worker, watch and retry fields are set;
        // ReadRetryReport fills `l` from the report instead.
        if (!retryReport.empty()) {
            if (interfaces.size() > 1 || watch) {
                Complain("--retry-failed loads again on one interface; it goes with neither several --interface nor --watch");
                return kExitUsage;
            }
            l.retryReport = Absolute(retryReport);
            QString fault;
            if (!ReadRetryReport(l.retryReport, l, fault)) {
                Complain("--retry-failed: the report \"" + retryReport + "\" " +
                         fault.toLocal8Bit().toStdString());
                return kExitUsage;
            }
            return -1;
        }
        l.worker = worker;
        l.watch = watch;
        l.retry = retry;
        // A worker without --watch goes on to the station or single-interface path.
        if (worker && watch) {
            command.kind = ToolCommand::Kind::Watch;
            return -1;
        }
        // --watch counts as discovering, which is why `discover || watch` is passed on.
        if (interfaces.size() > 1 || watch) {
            QStringList names;
            for (const std::string& ni : interfaces) names << FromLocal(ni);
            command.kind = ToolCommand::Kind::Station;
            return MakeStationArgs(l, names, sarvikTexts, discover || watch, command.station);
        }
        // With one interface, the IDs are split into `l.sarvikIds`, and this call's result becomes
        // ParseCommandLine's result.
        return SingleInterfaceIds(l.interfaceName, sarvikTexts, l.sarvikIds);
    }
    // Reached when no subcommand was given, since the load branch always returns.
    if (!compress->parsed()) {
        Complain("a command is required: compress or load");
        return kExitUsage;
    }
    command.kind = ToolCommand::Kind::Compress;

    // Resetting clears anything the caller left in `command.compress`; an absent --major or
    // --minor keeps its default.
    args = CompressArgs{};
    args.network = FromLocal(network);
    args.output = FromLocal(output);
    // The subsystem page's rules, from the same list: at most 16, no path
    // twice, none inside another.
    CSubsystemList list;
    // The first path the list refuses ends the parse. Later paths are not checked.
    for (const std::string& path : subsystems) {
        const QString p = FromLocal(path);
        const CSubsystemList::AddResult added = list.Append(p);
        if (added != CSubsystemList::AddResult::Added) {
            QString why = CSubsystemList::RefusalText(added);
            // The refusal text may span lines; it is flattened so the complaint stays on one line.
            why.replace(QLatin1Char('\n'), QLatin1Char(' '));
            Complain(QStringLiteral("--subsystem \"%1\": %2").arg(p, why).toLocal8Bit().toStdString());
            return kExitUsage;
        }
    }
    args.subsystems = list.Paths();
    unsigned value = 0;
    // The validator has already accepted any value given, so the condition only skips an absent
    // option. `value` is shared with --minor, but each one is assigned only after its own parse
    // succeeds.
    if (!major.empty() && ParseVersionNumber(FromLocal(major), value)) args.major = value;
    if (!minor.empty() && ParseVersionNumber(FromLocal(minor), value)) args.minor = value;
    return -1;
}
