// vqsim: a field of simulated VQ units served on loopback, and the commands
// that drive a running one (docs/wire.md).
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>

#include "vqfield/apb.h"
#include "vqfield/client.h"
#include "vqfield/server.h"
#include "vqfield/tool_cli.h"

using namespace vqfield;

namespace {

// Set only by the SIGINT and SIGTERM handlers and polled by serve's wait loop; volatile
// sig_atomic_t makes the write from a handler and the read in main well defined.
volatile std::sig_atomic_t g_stop = 0;

// Each remote command opens its own connection to the daemon over loopback; the port is --port,
// else VQSIM_PORT, else 7470.
Client Remote(int port) {
    return Client(Connect("tcp:127.0.0.1:" + std::to_string(port)));
}

// A count of a unit's program as the status gives it; 0 when it is not one.
unsigned long long Count(const Json& state, const char* key) {
    // A missing key or a value that is not an unsigned integer, such as a negative or fractional
    // one, reads as 0, so a partial programState still prints a full line.
    const auto it = state.find(key);
    return it != state.end() && it->is_number_unsigned() ? it->get<unsigned long long>() : 0;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "A field of simulated VQ units served on 127.0.0.1 (the protocol is docs/wire.md), and the\n"
        "commands that drive a running one: press a unit's service pin, add, remove, break and\n"
        "repair units, set a channel's bit rate, drive a unit's program (raise an event, write an\n"
        "input, move its clock on), and write test application images.",
        "vqsim"};
    app.set_version_flag("--version", VQ_VERSION);
    // Exactly one subcommand must be given, so exactly one branch of the if-chain below runs.
    app.require_subcommand(1);
    app.fallthrough();  // --port may come after the command
    app.footer(
        "Environment:\n"
        "  VQSIM_PORT  the daemon's port when --port is not given (else 7470)\n"
        "\n"
        "Exit codes:\n"
        "  0  done (serve: stopped by SIGINT or SIGTERM)\n"
        "  1  the daemon cannot be reached or refused the command, or a file cannot be written\n"
        "  2  wrong usage");
    // CLI11 gives the option precedence over VQSIM_PORT, and the environment variable over this
    // default.
    int port = 7470;
    app.add_option("--port", port, "the daemon's TCP port on 127.0.0.1; 0 lets serve pick a free one")
        ->envname("VQSIM_PORT")
        ->check(CLI::Range(0, 65535));

    // Several subcommands share these variables: channel is used by add and rate, and rate by
    // serve and rate. Only one subcommand runs, so they never conflict.
    int units = 1, answerTimeout = 0, channel = 1;
    std::uint64_t rate = 0;
    auto* serve = app.add_subcommand(
        "serve", "Serve a field until killed; prints \"vqsim listening on 127.0.0.1:PORT\"");
    serve->add_option("--units", units, "units to add, VQ-70 and VQ-71 in turn")
        ->check(CLI::Range(0, 100000));
    serve->add_option("--rate", rate, "bit rate of channel 1, 0 = unlimited");
    serve->add_option("--answer-timeout", answerTimeout, "ms an absent or silent unit costs")
        ->check(CLI::Range(1, 60000));
    // Shared by serve and add; empty means no image.
    std::string image;
    serve->add_option("--image", image,
                      "an application image (.apb) every unit holds from the start; the units then all "
                      "take its program ID");

    bool json = false;
    auto* status = app.add_subcommand(
        "status", "Print every unit: Sarvik ID, program ID, channel, state, its program's counts");
    status->add_flag("--json", json, "print the whole status as JSON");

    std::string sarvikId;
    auto* pin = app.add_subcommand("pin", "Press a unit's service pin");
    pin->add_option("SARVIK_ID", sarvikId, "the unit")->required();

    std::string programId = kVq70ProgramId;
    // Starts empty, unlike programId, so the daemon can fall back to the image's program ID and
    // then to VQ-70, as the help says.
    std::string addProgramId;
    auto* add = app.add_subcommand("add", "Add a unit; prints its Sarvik ID");
    add->add_option("--program-id", addProgramId, "16 hex digits (default the image's, else VQ-70)");
    add->add_option("--channel", channel, "its channel")->check(CLI::Range(1, 65535));
    add->add_option("--sarvik-id", sarvikId, "12 hex digits (default the next free)");
    add->add_option("--image", image, "an application image (.apb) the unit holds from the start");

    auto* remove = app.add_subcommand("remove", "Take a unit off the field");
    remove->add_option("SARVIK_ID", sarvikId, "the unit")->required();

    // Optionals let an option that was left off be left out of the fault object, instead of being
    // sent as 0.
    std::optional<int> failImageLoads, busyDb;
    std::optional<std::int64_t> dropAfter;
    bool silent = false, refuseCommission = false;
    auto* breakCmd = app.add_subcommand("break", "Give a unit faults");
    breakCmd->add_option("SARVIK_ID", sarvikId, "the unit")->required();
    breakCmd->add_option("--fail-image-loads", failImageLoads, "fail this many image loads")
        ->check(CLI::Range(0, 2147483647));
    breakCmd->add_option("--busy-db", busyDb, "answer busy to this many database writes")
        ->check(CLI::Range(0, 2147483647));
    breakCmd->add_flag("--silent", silent, "answer nothing");
    breakCmd->add_flag("--refuse-commission", refuseCommission, "refuse to be commissioned");
    breakCmd->add_option("--drop-after", dropAfter, "drop the link once a transfer sent this many bytes")
        ->check(CLI::Range(std::int64_t(0), std::int64_t(9223372036854775807)));

    int code = 0;
    auto* eventCmd = app.add_subcommand(
        "event", "Let a unit raise an event code of its event list; its program handles it");
    eventCmd->add_option("SARVIK_ID", sarvikId, "the unit")->required();
    eventCmd->add_option("CODE", code, "the event code")->required()->check(CLI::Range(0, 65535));

    std::string nvName;
    std::int32_t nvValue = 0;
    auto* inputCmd =
        app.add_subcommand("input", "Write an input network variable of a unit's program from the network");
    inputCmd->add_option("SARVIK_ID", sarvikId, "the unit")->required();
    inputCmd->add_option("NAME", nvName, "the input network variable")->required();
    inputCmd->add_option("VALUE", nvValue, "the value written")->required();

    std::int64_t ms = 0;
    auto* advanceCmd =
        app.add_subcommand("advance", "Move a unit's program clock on; its timers that fall due run");
    advanceCmd->add_option("SARVIK_ID", sarvikId, "the unit")->required();
    advanceCmd->add_option("MS", ms, "milliseconds")
        ->required()
        ->check(CLI::Range(std::int64_t(0), std::int64_t(2147483647)));

    auto* repair = app.add_subcommand("repair", "Clear every fault of a unit");
    repair->add_option("SARVIK_ID", sarvikId, "the unit")->required();

    auto* rateCmd = app.add_subcommand("rate", "Set a channel's bit rate");
    rateCmd->add_option("BITS_PER_S", rate, "0 = unlimited")->required();
    rateCmd->add_option("--channel", channel, "the channel")->check(CLI::Range(1, 65535));

    std::int64_t size = 65536;
    std::string out;
    auto* apb = app.add_subcommand("apb", "Write an application image (docs/apb.md) with a pattern body");
    apb->add_option("--program-id", programId, "16 hex digits (default VQ-70)");
    // Body sizes run from 1 byte to 1073741824 bytes (1 << 30).
    apb->add_option("--size", size, "body bytes")->check(CLI::Range(std::int64_t(1), std::int64_t(1) << 30));
    apb->add_option("OUT.apb", out, "the file to write")->required();

    // A non-negative code means parsing has already settled the exit, as for --help, --version or
    // wrong usage (2); a negative code goes on to run the command.
    if (const int rc = vqfield::ParseCommandLine(app, argc, argv); rc >= 0) return rc;

    try {
        // The field is built and filled through an in-process client before the Server is
        // constructed on it.
        if (*serve) {
            auto field = std::make_shared<Field>();
            Client local(ConnectInProcess(field));
            // Without an image, Populate adds the units. With one, the file is read once and each
            // unit gets an empty program ID and Sarvik ID, channel 1, and those bytes.
            if (image.empty()) {
                field->Populate(units);
            } else {
                const Bytes bytes = ReadImageFile(image);
                for (int i = 0; i < units; ++i) local.AddUnit({}, 1, {}, bytes);
            }
            local.SetRate(1, rate);
            // 0 means --answer-timeout was not given, because its range starts at 1; the field's
            // own setting then stays.
            if (answerTimeout) local.SetAnswerTimeout(answerTimeout);
            Server server(field, port);
            // The handlers only set the flag. pause() returns after a handled signal, and the loop
            // then rechecks g_stop.
            std::signal(SIGINT, [](int) { g_stop = 1; });
            std::signal(SIGTERM, [](int) { g_stop = 1; });
            std::signal(SIGPIPE, SIG_IGN);  // a client or the console going away must not stop the field
            // server.port() reports the port actually bound, so with --port 0 this line is the
            // only way to learn it. endl flushes it for a reader on a pipe.
            std::cout << "vqsim listening on 127.0.0.1:" << server.port() << std::endl;
            for (const auto& u : local.Units())
                std::cout << "unit " << u.sarvikId << " " << u.programId << std::endl;
            while (!g_stop) pause();
        } else if (*status) {
            Client remote = Remote(port);
            if (json) {
                // --json sends the raw status request and prints the whole reply indented by two
                // spaces, instead of the per-unit lines.
                std::cout << remote.transport().Call({{"op", "status"}}, {}, nullptr, {}).dump(2)
                          << std::endl;
            } else {
                for (const auto& u : remote.Units()) {
                    // A unit on channel 1, configured, in state 3 prints "... ch1 configured state
                    // 3", and then the program counts or "no program" on the same line.
                    std::printf("%s %s ch%d %s state %d", u.sarvikId.c_str(), u.programId.c_str(), u.channel,
                                u.configured ? "configured" : "unconfigured", u.state);
                    const auto p = u.raw.find("programState");
                    // A unit whose status lacks programState, or has it as a non-object, prints "
                    // no program".
                    if (p != u.raw.end() && p->is_object())
                        std::printf(" program: %llu events handled, %llu outputs, %llu faults\n",
                                    Count(*p, "eventsHandled"), Count(*p, "outputsSent"),
                                    Count(*p, "faults"));
                    else
                        std::printf(" no program\n");
                }
            }
        } else if (*pin) {
            Remote(port).PressServicePin(sarvikId);
        } else if (*add) {
            // Without --image, empty bytes are sent and the unit holds no image.
            const Bytes bytes = image.empty() ? Bytes{} : ReadImageFile(image);
            // Prints the Sarvik ID the daemon answers with, which is the next free one when
            // --sarvik-id was not given.
            std::cout << Remote(port).AddUnit(addProgramId, channel, sarvikId, bytes) << std::endl;
        } else if (*remove) {
            Remote(port).RemoveUnit(sarvikId);
        } else if (*eventCmd) {
            // RaiseEvent's result tells whether the unit's program had a handler for the code.
            std::cout << (Remote(port).RaiseEvent(sarvikId, code) ? "handled" : "no handler") << std::endl;
        } else if (*inputCmd) {
            Remote(port).WriteInput(sarvikId, nvName, nvValue);
        } else if (*advanceCmd) {
            // A negative clock is the daemon's answer for a unit without a program. It is turned
            // into a NotFound error so the tool exits with 1.
            const std::int64_t clock = Remote(port).AdvanceClock(sarvikId, ms);
            if (clock < 0)
                throw FieldError(Code::NotFound, "The VQ with Sarvik ID " + sarvikId + " has no program.");
            std::cout << clock << std::endl;
        } else if (*repair) {
            Remote(port).Repair(sarvikId);
        } else if (*breakCmd) {
            // Only the options that were given become keys. With none, an empty object is sent.
            Json f = Json::object();
            if (failImageLoads) f["failImageLoads"] = *failImageLoads;
            if (busyDb) f["busyDbDownloads"] = *busyDb;
            if (silent) f["silent"] = true;
            if (refuseCommission) f["refuseCommission"] = true;
            if (dropAfter) f["dropAfterBytes"] = *dropAfter;
            Remote(port).Break(sarvikId, f);
        } else if (*rateCmd) {
            Remote(port).SetRate(channel, rate);
        } else if (*apb) {
            // The program ID is checked before the output file is touched, so a bad ID leaves no
            // file behind.
            if (!IsProgramIdText(programId))
                throw FieldError(Code::BadValue, "Not a program ID: \"" + programId + "\"");
            // Opening a FIFO or a device for writing could wait or never end.
            struct stat st {};
            // A path that does not exist yet passes, because stat fails on it.
            if (::stat(out.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
                throw FieldError(Code::BadValue, "Cannot write " + out + ": it is not a regular file");
            // The program ID is upper-cased before it goes into the image.
            const Bytes image = MakeApb(Upper(programId), PatternBody(std::size_t(size)));
            std::ofstream file(out, std::ios::binary);
            file.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
            // A stream that failed to open is already in a failed state, so an unopenable path
            // also ends here with the same message.
            if (!file.flush()) throw FieldError(Code::BadValue, "Cannot write " + out);
        }
        return 0;
    } catch (const FieldError& e) {
        // FieldError carries a code, printed by name after the message; both paths exit with 1.
        std::cerr << "vqsim: " << e.what() << " (" << CodeName(e.code()) << ")" << std::endl;
        return 1;
    } catch (const std::exception& e) {  // nothing the daemon answers ends the tool otherwise
        std::cerr << "vqsim: " << e.what() << std::endl;
        return 1;
    }
}
