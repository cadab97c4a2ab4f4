// The program's start with a large record folder, measured on the real program: from the
// start of the process to the main frame shown, to the record list painted with its rows, to
// the first wait for input after that (the list usable), and to the list painted with every
// record (a list that fills a batch at a time shows its first rows sooner). Each build named
// on the command line runs in turn, round after round, on the same records; the start_probe
// library, preloaded, takes the times. With --options the probe then gives the frame the options
// command and times it to the options sheet mapped: the first opening of a session, as a user
// clicks it. Beside the times it gives the window's longest hold while the list is read (the
// main thread's CPU time in one turn of its event loop, from the frame shown to the list whole),
// the main thread's CPU time over that span, and the process's peak resident memory once the
// list is whole (with --records 0, of an empty folder). With --search the probe then searches
// as a user does (F3, a name typed a character at a time, Enter, back to the whole list) and gives
// the window's longest hold at each step. Needs a display: run under xvfb-run.
//
//   start_bench [--records N] [--rounds R] [--db on|off] [--keep DIR] [--record-folder DIR]
//               [--options] [--search] NAME=BIN_DIR ...
//
// BIN_DIR is a build's program folder (the program, its libraries and "Lang"). The records
// are made once under --keep (default: a folder in the temporary folder) and kept, so that
// later runs, of other builds too, start on the same records. --record-folder names a folder of
// records made before (record_list_bench's, for one) to start on instead.
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "os/format.h"
#include "os/text.h"
#include "os_testing/program_folder.h"
#include "records/db/record_db_manager.h"
#include "records/record_info.h"
#include "settings/program_settings.h"

namespace fs = std::filesystem;

namespace {

// Records of the size the program's users keep: every patient and ward text filled.
void MakeRecords(const fs::path& folder, int count) {
    if (fs::exists(folder / "RecInfo.db") && fs::exists(folder / ".complete")) return;
    fs::remove_all(folder);
    fs::create_directories(folder);
    const std::u16string f = os::FromUtf8(folder.string()) + u"/";
    for (int i = 0; i < count; ++i) {
        RecordInfo r;
        r.Reset(nullptr, 3, 0);
        const std::u16string name = os::Format(u"H260101%06d", i);
        r.dataFileName = name + u".dat";
        r.familyName = u"Patient " + name;
        r.startTime = 1767225600 + int64_t(i) * 3600;
        for (size_t t = 0; t < 12; ++t) r.texts[t] = os::Format(u"Text %d of record %d", int(t), i);
        r.SaveAs(f + name + u".rif");
    }
    RunRecordDbTask(kRecordDbRebuild, f, nullptr);
    std::ofstream(folder / ".complete") << count;
}

void MakeProgramFolder(const fs::path& bin, const fs::path& program, const fs::path& records, bool database) {
    fs::remove_all(program);
    fs::create_directories(program);
    os_testing::MakeProgramFolder(bin, program, "Cardovex");
    ProgramSettings settings;
    settings.folder = os::FromUtf8(program.string()) + u"/";
    LoadAllSettings(settings);
    if (database) settings.systemFlags |= 0x1;
    else settings.systemFlags &= ~0x1u;
    settings.recordPath = os::FromUtf8(records.string()) + u"/";
    settings.languageName.clear();
    WriteConfigXml(settings);
}

struct Times {
    double shown = -1, list = -1, usable = -1, whole = -1, options = -1;
    double hold = -1, mainCpu = -1, peakKiB = -1;
    double f3 = -1, key = -1, enter = -1, back = -1;  // the search's holds, ms CPU
};

Times RunOnce(const fs::path& program, const fs::path& probe, const fs::path& runtime, int records, bool options,
              bool search) {
    const fs::path out = program / "probe.txt";
    fs::remove(out);
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    const std::string t0 = std::to_string(int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("LD_PRELOAD", probe.c_str(), 1);
        ::setenv("START_PROBE_OUT", out.c_str(), 1);
        ::setenv("START_PROBE_T0_NS", t0.c_str(), 1);
        ::setenv("START_PROBE_ROWS", std::to_string(records).c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        if (options) ::setenv("START_PROBE_OPTIONS", "1", 1);
        if (search) ::setenv("START_PROBE_SEARCH", "1", 1);
        const std::string exe = (program / "Cardovex").string();
        ::execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    Times t;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::ifstream in(out);
    in >> t.shown >> t.list >> t.usable >> t.whole >> t.options >> t.hold >> t.mainCpu >> t.peakKiB >> t.f3 >> t.key >>
        t.enter >> t.back;
    return t;
}

// The rounds that gave a figure, in order; a round that failed gave -1.
std::vector<double> Measured(std::vector<double> v) {
    v.erase(std::remove_if(v.begin(), v.end(), [](double x) { return x < 0; }), v.end());
    std::sort(v.begin(), v.end());
    return v;
}

// Seconds, min / median / worst.
std::string Figure(const std::vector<double>& rounds) {
    const std::vector<double> v = Measured(rounds);
    if (v.empty()) return "failed";
    char text[64];
    std::snprintf(text, sizeof text, "%.2f / %.2f / %.2f", v.front() / 1000, v[v.size() / 2] / 1000, v.back() / 1000);
    return text;
}

// min / median / max of a figure in its own unit, scaled.
std::string Spread(const std::vector<double>& rounds, double scale) {
    const std::vector<double> v = Measured(rounds);
    if (v.empty()) return "failed";
    char text[64];
    std::snprintf(text, sizeof text, "%.1f / %.1f / %.1f", v.front() * scale, v[v.size() / 2] * scale, v.back() * scale);
    return text;
}

// Milliseconds, median / worst: a wait that must stay short in every round.
std::string MedianWorstMs(const std::vector<double>& rounds) {
    const std::vector<double> v = Measured(rounds);
    if (v.empty()) return "failed";
    char text[64];
    std::snprintf(text, sizeof text, "%.0f / %.0f", v[v.size() / 2], v.back());
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    int records = 100000, rounds = 5;
    bool database = true, options = false, search = false;
    fs::path keep = fs::temp_directory_path() / "start_bench";
    fs::path given;
    std::vector<std::pair<std::string, fs::path>> builds;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--records" && i + 1 < argc) records = std::stoi(argv[++i]);
        else if (a == "--rounds" && i + 1 < argc) rounds = std::stoi(argv[++i]);
        else if (a == "--db" && i + 1 < argc) database = std::string(argv[++i]) == "on";
        else if (a == "--keep" && i + 1 < argc) keep = argv[++i];
        else if (a == "--record-folder" && i + 1 < argc) given = argv[++i];
        else if (a == "--options") options = true;
        else if (a == "--search") search = true;
        else if (const size_t eq = a.find('='); eq != std::string::npos) builds.emplace_back(a.substr(0, eq), a.substr(eq + 1));
    }
    if (builds.empty()) {
        std::fprintf(stderr,
                     "usage: start_bench [--records N] [--rounds R] [--db on|off] [--keep DIR] "
                     "[--record-folder DIR] [--options] [--search] NAME=BIN_DIR...\n");
        return 2;
    }
    const fs::path probe = fs::canonical("/proc/self/exe").parent_path() / "libstart_probe.so";
    const fs::path recordFolder = given.empty() ? keep / ("records" + std::to_string(records)) : given;
    if (given.empty()) MakeRecords(recordFolder, records);
    const fs::path runtime = keep / "runtime";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);

    std::map<std::string, std::vector<Times>> times;
    for (int round = 0; round < rounds; ++round) {
        for (const auto& [name, bin] : builds) {
            const fs::path program = keep / ("program-" + name);
            MakeProgramFolder(bin, program, recordFolder, database);
            // The first start of a folder makes its settings: not what is measured.
            if (round == 0) RunOnce(program, probe, runtime, records, false, false);
            times[name].push_back(RunOnce(program, probe, runtime, records, options, search));
            const Times& t = times[name].back();
            std::fprintf(stderr,
                         "round %d %s: shown %.0f ms, list %.0f ms, usable %.0f ms, whole %.0f ms, options %.0f ms, "
                         "longest hold %.1f ms, main thread %.0f ms, peak %.1f MiB, search F3 %.1f key %.1f Enter %.1f return %.1f ms\n",
                         round + 1, name.c_str(), t.shown, t.list, t.usable, t.whole, t.options, t.hold, t.mainCpu,
                         t.peakKiB / 1024, t.f3, t.key, t.enter, t.back);
        }
    }
    std::printf("start with %d records, database %s, seconds min / median / max of %d\n", records,
                database ? "on" : "off", rounds);
    std::printf("%-12s %-20s %-20s %-20s %-20s %-24s %-24s %-24s%s%s\n", "build", "window shown", "list painted",
                "list usable", "list whole", "longest hold (ms CPU)", "main thread (ms CPU)", "peak resident (MiB)",
                options ? " options sheet, ms median / worst" : "",
                search ? "  search holds, ms CPU min / median / max: F3 | worst key | Enter | return" : "");
    for (const auto& [name, bin] : builds) {
        std::vector<double> s, l, u, w, o, h, c, m, f3, key, enter, back;
        for (const Times& t : times[name]) {
            s.push_back(t.shown);
            l.push_back(t.list);
            u.push_back(t.usable);
            w.push_back(t.whole);
            o.push_back(t.options);
            h.push_back(t.hold);
            c.push_back(t.mainCpu);
            m.push_back(t.peakKiB);
            f3.push_back(t.f3);
            key.push_back(t.key);
            enter.push_back(t.enter);
            back.push_back(t.back);
        }
        std::printf("%-12s %-20s %-20s %-20s %-20s %-24s %-24s %-24s %s%s\n", name.c_str(), Figure(s).c_str(),
                    Figure(l).c_str(), Figure(u).c_str(), Figure(w).c_str(), Spread(h, 1).c_str(), Spread(c, 1).c_str(),
                    Spread(m, 1.0 / 1024).c_str(), options ? MedianWorstMs(o).c_str() : "",
                    search ? ("  " + Spread(f3, 1) + " | " + Spread(key, 1) + " | " + Spread(enter, 1) + " | " + Spread(back, 1)).c_str() : "");
    }
    return 0;
}
