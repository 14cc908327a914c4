// velmora_bench SRC TGT: one mirror run (copy pass, then deletion pass) as a
// run does it, printed as a single line of counters, wall time and peak
// resident memory for bench/run_bench.sh to read. It builds for Windows too,
// as the engine make chaos attacks under Wine.
#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "mirror/run_mirror.h"
#include "mirror/run_words.h"
#include "process_figures.h"

namespace mirror = velmora::mirror;

int main(int argc, char** argv) {
    const std::vector<std::string> arguments = velmora::bench::utf8_arguments(argc, argv);
    if (arguments.size() != 2) {
        std::fprintf(stderr, "usage: %s SRC TGT\n", argv[0]);
        return 2;
    }
    const std::string& src = arguments[0];
    const std::string& tgt = arguments[1];
    mirror::RunSink standard_output;
    mirror::RunReport report;

    const auto start = std::chrono::steady_clock::now();
    try {
        report = mirror::run_mirror(mirror::real_file_system(), src, tgt, standard_output);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "velmora_bench: run stopped: %s\n", e.what());
        return 1;
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;

    // The skip records go to standard error, so oddities show without
    // disturbing the result line.
    for (const mirror::SkipRecord& record : report.skipped_files)
        std::fprintf(stderr, "skipped: %s\n", mirror::skip_record_text(record).c_str());
    const mirror::Stats& stats = report.stats;

    std::printf(
        "velmora_bench copied_files=%llu copied_dirs=%llu deleted_files=%llu deleted_dirs=%llu skipped=%zu "
        "seconds=%.4f max_rss_kib=%ld\n",
        static_cast<unsigned long long>(stats.copied_files), static_cast<unsigned long long>(stats.copied_dirs),
        static_cast<unsigned long long>(stats.deleted_files), static_cast<unsigned long long>(stats.deleted_dirs),
        report.skipped_files.size(), elapsed.count(), velmora::bench::peak_resident_kib());
    return 0;
}
