// camdrive-bench run TRAIN_FOLDER SCENARIO OUT_FOLDER [options]
// camdrive-bench check TRAIN_FOLDER
// camdrive-bench curves TRAIN_FOLDER OUT_FOLDER
// camdrive-bench compare RUN_A RUN_B OUT_FOLDER [--tolerance MS]
// (`camdrive-bench --help` and `camdrive-bench COMMAND --help` for all of it.)
//
// Exit status: 0 done, 1 the run could not be made or check found errors
// (compare: the runs differ), 2 the command line is wrong (compare: a run
// folder cannot be read).
#include <CLI.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <exception>
#include <string>

#include "platform/command_line.h"
#include "platform/utf8_path.h"
#include "tools/bench/bench.h"
#include "tools/bench/files.h"
#include "tools/bench/findings.h"
#include "tools/bench/plot.h"
#include "tools/bench/run_sound.h"
#include "tools/bench/system.h"
#include "tools/testhost/plugin_library.h"

namespace {

// The plug-in beside the bench, as a release ships them; else as the build
// lays it out: build/<preset>/plugins beside build/<preset>/tools.
std::filesystem::path defaultPlugin() {
    // When the plug-in is in neither place, the path beside the bench is returned, not the
    // build's.
    const auto folder = bench::programPath().parent_path();
    const auto beside = folder / bench::pluginFileName();
    const auto built = folder.parent_path() / "plugins" / bench::pluginFileName();
    return bench::existsAt(beside) || !bench::existsAt(built) ? beside : built;
}

// The --plugin argument's name in the help: CAMDRIVE_SO, CAMDRIVE_DLL.
std::string pluginType() {
    std::string name = bench::pluginFileName();
    // toupper is undefined for negative values, which a plain char can have, hence the cast to
    // unsigned char first.
    for (auto& c : name) c = c == '.' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

// The options write straight into these fields during the parse, so the object must live as long
// as the CLI app uses it. The commands share fields: train is also compare's RUN_A, and out serves
// run, curves and compare. That works because at most one command is accepted per call. from and
// to stay empty when their option is not given, which is different from 0.
struct Arguments {
    std::string train, scenario, out, plugin;
    std::vector<std::string> subPlugins;
    bool noSubPlugins = false;
    bool stems = false;
    bool noAudio = false;
    std::string runB;
    double toleranceMs = 100.0;
    std::optional<double> from, to;
};

// A time of the plot's window: seconds from the run's start, 0 or more.
std::string secondsCheck(const std::string& text) {
    // As a CLI11 validator this returns an empty string for a good value and the error text
    // otherwise. stod stops quietly at the first character it cannot use, so used is compared with
    // the length: "12.5s" stops after 4 of 5 characters and is refused. stod also takes "inf" and
    // "nan", which isfinite turns away.
    try {
        size_t used = 0;
        const double value = std::stod(text, &used);
        if (used == text.size() && std::isfinite(value) && value >= 0.0) return {};
    } catch (const std::exception&) {
    }
    // Reached both when stod throws, for no number or one out of range, and when a number fails
    // the tests above.
    return "needs seconds from the run's start, 0 or more (like 12.5), not " + text;
}

// %g leaves out trailing zeros, so 30.0 is shown as "30" and 12.5 as "12.5".
std::string secondsText(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", seconds);
    return text;
}

// " (did you mean --from?)" for the command's option nearest to a mistyped
// one, when one is near enough.
std::string nearest(const CLI::App& command, const std::string& typed) {
    const auto units = [](const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); };
    // Cuts off a value joined with '=', so "--form=3" is compared as "--form". Without a '=' find
    // returns npos and the whole word stays.
    const std::string word = typed.substr(0, typed.find('='));
    std::string best;
    // Starting at 3 with a strict comparison lets through only distances of 0 to 2. Of two names
    // equally near, the one found first is kept.
    size_t bestDistance = 3;
    for (const auto* option : command.get_options()) {
        // CLI11 keeps long names without their dashes, so these are put back before the
        // comparison.
        for (const auto& name : option->get_lnames()) {
            const size_t d = bench::nameDistance(units(word), units("--" + name));
            if (d < bestDistance) {
                bestDistance = d;
                best = "--" + name;
            }
        }
    }
    return best.empty() ? "" : " (did you mean " + best + "?)";
}

}  // namespace

// Works in two stages. The first try block reads and checks the command line, does no work on any
// folder, and turns each mistake into a message, the usage and status 2. The second carries out
// the one command chosen and returns its status, or 1 after an exception.
int main(int argc, char** argv) {
    bench::prepareOutput();
    // The words are handled as UTF-8 from here on and become paths only through pathFromUtf8.
    // argv8 below points into these strings, so args must stay unchanged until the parse is over.
    auto args = platform::commandLineArguments(argc, argv);
    Arguments a;
    CLI::App app{"camdrive-bench: hear and see camdrive on a train folder without the simulator.", "camdrive-bench"};
    app.set_version_flag("--version", std::string("camdrive-bench ") + CAMDRIVE_BENCH_VERSION,
                         "Print the bench's version and exit");
    app.set_help_flag("-h,--help", "Print this help and exit (COMMAND --help: the command's own)");
    // Unknown words are left over for the messages below, which name them.
    app.allow_extras();
    // A path may start with '/' (a Linux path, or one Wine passes on): it is
    // no option, on Windows either. (Subcommands take this setting on.)
    app.allow_windows_style_options(false);
    // Zero commands are allowed here so that a call without one gets past the parser and meets the
    // message below, which names the commands.
    app.require_subcommand(0, 1);

    auto* check = app.add_subcommand(
        "check", "Read a train folder as camdrive does and list every configuration error and warning "
                 "(exit 1 when there are errors)");
    // required() asks only that the word is given. Whether the folder exists is not tested during
    // the parse.
    check->add_option("TRAIN_FOLDER", a.train, "The train's folder, with notch\\notch.txt and the sounds")
        ->required();
    check->allow_extras();

    auto* run = app.add_subcommand(
        "run", std::string("Check a train folder, then drive a copy of it through a scenario and write ") +
                   bench::runOutputsHelp() + " into OUT_FOLDER (docs/scenarios.md describes scenarios)" +
                   bench::runSoundHelp());
    // Positional arguments are filled in the order they are added, so the order of these three
    // calls is the order on the command line.
    run->add_option("TRAIN_FOLDER", a.train, "The train's folder; it is only read")->required();
    run->add_option("SCENARIO", a.scenario, "The scenario script (a .scn text file)")->required();
    run->add_option("OUT_FOLDER", a.out, "Where the run's files go; the copy of the train goes to OUT_FOLDER/run")
        ->required();
    // Left empty when not given; defaultPlugin is then asked for the path further down.
    run->add_option("--plugin", a.plugin,
                    std::string("The ") + bench::pluginFileName() + " to run (default: the one beside the bench, else "
                        "the one built with it)")
        ->type_name(pluginType());
    // An option bound to a vector would by default go on taking the words after it. With
    // allow_extra_args(false) each --sub-plugin takes one value, so in "--sub-plugin a.so TRAIN
    // SCENARIO OUT" the last three stay positional. TakeAll keeps the libraries of every
    // repetition.
    run->add_option("--sub-plugin", a.subPlugins,
                    "A library to copy beside camdrive and add to its module list, such as the train's ATS "
                    "plug-in; give it once per library")
        ->type_name("LIBRARY")
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    run->add_flag("--no-sub-plugins", a.noSubPlugins,
                  "Leave out the train's own detailmodulesx64.txt: only --sub-plugin libraries load");
    // This build may draw no run.png; the report page has no window to set.
    const std::string picture = bench::drawsPictures() ? "run.png" : "run.png (drawn only by the Linux bench)";
    // The validator's empty description keeps extra text out of the help. It sees one value at a
    // time, so that --to lies after --from is tested after the parse.
    run->add_option("--from", a.from, picture + " starts this many seconds into the run (default: the start)")
        ->type_name("SECONDS")
        ->check(CLI::Validator(secondsCheck, ""));
    run->add_option("--to", a.to, picture + " ends this many seconds into the run (default: the end)")
        ->type_name("SECONDS")
        ->check(CLI::Validator(secondsCheck, ""));
    // The flag exists in every build, and only its help text differs. A bench that cannot render
    // run.wav can thus explain what is needed, where it would otherwise report an unknown option.
    run->add_flag("--stems", a.stems,
                  bench::rendersRunWav()
                      ? "Also write a WAV per camdrive voice into OUT_FOLDER/stems, for the report page's solo and mute"
                      : "A WAV per camdrive voice: needs the Linux bench, as run.wav does");
    // Cannot be combined with --stems; that is tested after the parse.
    run->add_flag("--no-audio", a.noAudio,
                  "Run as fast as possible without sound: camdrive gets no audio engine (it plays nothing, and its "
                  "rules see no sound playing)");
    run->allow_extras();

    auto* curves = app.add_subcommand(
        "curves", "List the camshaft positions camdrive recognises on a train's current curves and draw the "
                  "curves with them marked into OUT_FOLDER/curves.png");
    curves->add_option("TRAIN_FOLDER", a.train, "The train's folder; it is only read")->required();
    curves->add_option("OUT_FOLDER", a.out, "Where curves.png goes (not inside the train's folder)")->required();
    curves->allow_extras();

    auto* compare = app.add_subcommand(
        "compare", "Compare two run folders of camdrive-bench run: write OUT_FOLDER/compare.html and list the "
                   "sounds that moved, appeared or vanished and the frames whose returned command differs "
                   "(exit 0 when nothing differs, 1 when something does, 2 when a run cannot be read)");
    compare->add_option("RUN_A", a.train, "The first run's OUT_FOLDER")->required();
    compare->add_option("RUN_B", a.runB, "The second run's OUT_FOLDER")->required();
    compare->add_option("OUT_FOLDER", a.out, "Where compare.html goes")->required();
    // The upper bound of 3.6e6 ms is one hour. The default is the initial value of toleranceMs,
    // and the help text repeats it, so change both together.
    compare->add_option("--tolerance", a.toleranceMs,
                        "How far in ms a sound may move before it counts as moved (default 100)")
        ->type_name("MS")
        ->check(CLI::Range(0.0, 3.6e6));
    compare->allow_extras();

    CLI::App* command = &app;
    try {
        std::vector<const char*> argv8;
        // The parser takes the first element as the program's name and skips it, so an empty list
        // needs one put in.
        if (args.empty()) argv8.push_back("camdrive-bench");
        for (const auto& arg : args) argv8.push_back(arg.c_str());
        // Throws a ParseError for mistakes and also for --help and --version, so the handler below
        // has to tell them apart.
        app.parse(static_cast<int>(argv8.size()), argv8.data());
        // The parser accepts a call without a command and keeps unknown words, so both cases
        // arrive here without an exception. Only the first word left over is named.
        // ValidationError is a ParseError, so these messages take the same way out as the parser's
        // own.
        if (!run->parsed() && !check->parsed() && !curves->parsed() && !compare->parsed()) {
            const auto extra = app.remaining();
            throw CLI::ValidationError(extra.empty() ? "give a command: run, check, curves or compare"
                                       : extra[0].starts_with("-")
                                           ? "unknown option " + extra[0] + nearest(app, extra[0])
                                           : "unknown command " + extra[0] + ": the commands are run, check, curves and compare");
        }
        // compare can be the last case without a test, because the check above has ruled out that
        // no command was parsed.
        command = run->parsed() ? run : check->parsed() ? check : curves->parsed() ? curves : compare;
        // Leftover words of the command itself: a word with a dash is taken for a mistyped option
        // and compared with this command's options, and anything else is a surplus argument.
        if (const auto extra = command->remaining(); !extra.empty()) {
            throw CLI::ValidationError(extra[0].starts_with("-")
                                       ? "unknown option " + extra[0] + nearest(*command, extra[0])
                                       : "one argument too many: " + extra[0]);
        }
        // The combinations of options are tested only now that all are read. This one comes before
        // the build's own limit, so --stems with --no-audio gets the same answer from every bench.
        if (a.stems && a.noAudio) throw CLI::ValidationError("--stems needs the run's sound: leave out --no-audio");
        if (a.stems && !bench::rendersRunWav()) {
            throw CLI::ValidationError("--stems needs the Linux bench's lock-step engine, which this Windows bench does "
                                       "not have: run the Linux bench under WSL for run.wav and the stems");
        }
        // Equal times are refused too, as a window from 30 to 30 would have no length. With only
        // one of the two given there is nothing to compare.
        if (a.from && a.to && *a.to <= *a.from) {
            throw CLI::ValidationError("--to " + secondsText(*a.to) + " must be later than --from " +
                                       secondsText(*a.from));
        }
    } catch (const CLI::ParseError& error) {
        // Help and version arrive as exceptions with exit code 0. app.exit prints their text and
        // returns that status, without the usage lines below.
        if (error.get_exit_code() == 0) {
            return app.exit(error);  // --help, --version
        }
        // Worked out again because an exception from the parse itself leaves command at &app. A
        // command that was reached counts as parsed even when its arguments were wrong, so the
        // message can begin with "camdrive-bench run".
        command = run->parsed()       ? run
                  : check->parsed()   ? check
                  : curves->parsed()  ? curves
                  : compare->parsed() ? compare
                                      : &app;
        const std::string message = error.what();
        const std::string name = command == &app ? "camdrive-bench" : "camdrive-bench " + command->get_name();
        std::fprintf(stderr, "%s: %s\n", name.c_str(), message.c_str());
        std::fprintf(stderr, "usage: camdrive-bench run TRAIN_FOLDER SCENARIO OUT_FOLDER [--plugin %s] "
                             "[--sub-plugin LIBRARY ...] [--no-sub-plugins] [--stems] [--no-audio] [--from SECONDS] "
                             "[--to SECONDS]\n"
                             "       camdrive-bench check TRAIN_FOLDER\n"
                             "       camdrive-bench curves TRAIN_FOLDER OUT_FOLDER\n"
                             "       camdrive-bench compare RUN_A RUN_B OUT_FOLDER [--tolerance MS]\n",
                     pluginType().c_str());
        std::fprintf(stderr, "Run '%s --help' for what each argument means.\n", name.c_str());
        return 2;
    }

    try {
        if (check->parsed()) {
            return bench::checkTrain(platform::pathFromUtf8(a.train));
        }
        if (curves->parsed()) {
            return bench::plotCurves(platform::pathFromUtf8(a.train), platform::pathFromUtf8(a.out));
        }
        if (compare->parsed()) {
            // 0 and 1 say whether the runs differ; a run that cannot be read is 2.
            try {
                return bench::compareRuns(platform::pathFromUtf8(a.train), platform::pathFromUtf8(a.runB),
                                          platform::pathFromUtf8(a.out), a.toleranceMs);
            } catch (const std::exception& error) {
                // Caught here and not by the outer handler, whose status 1 would tell a script
                // that the runs were read and differ.
                std::fprintf(stderr, "camdrive-bench compare: %s\n", error.what());
                return 2;
            }
        }
        // The other commands have returned by now, so what is left is run.
        bench::RunOptions options;
        options.train = platform::pathFromUtf8(a.train);
        options.scenario = platform::pathFromUtf8(a.scenario);
        options.out = platform::pathFromUtf8(a.out);
        // The default is looked up only when no --plugin was given; a path that was given is used
        // as it stands, without a fallback.
        options.plugin = a.plugin.empty() ? defaultPlugin() : platform::pathFromUtf8(a.plugin);
        // The libraries keep the order in which they were given on the command line.
        for (const auto& library : a.subPlugins) options.subPlugins.push_back(platform::pathFromUtf8(library));
        options.noSubPlugins = a.noSubPlugins;
        // Passed on as optionals, so "not given" stays distinct from a time of 0.
        options.plotFrom = a.from;
        options.plotTo = a.to;
        options.stems = a.stems;
        options.noAudio = a.noAudio;
        return bench::runBench(options);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "camdrive-bench: %s\n", error.what());
        return 1;
    }
}
