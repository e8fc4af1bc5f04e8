// What signed installers cost: a 100 MiB download streamed in 3 MiB pieces through the update
// commands by a session without trusted keys (the baseline) and by one with a key (the file read
// back and hashed at install, then the signature checked; for an AppImage also copied into the
// sealed memory file that is started), the check alone, and the SHA-512 of one piece against
// writing it. Prints the ratios after the table.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "main/update/read_back.h"
#include "main/update/stream_digest.h"
#include "main/update/update_commands.h"
#include "main/update/update_signature.h"
#include "update_test_keys.h"

namespace {

namespace fs = std::filesystem;
using fomel::update::UpdateSession;

constexpr std::size_t kPiece = 3 << 20;
constexpr std::size_t kPieces = 34;  // 102 MiB, the first whole number of pieces past 100 MiB
constexpr const char* kName = "fomel-wealth_1.0.1_amd64.deb";

struct QuietCore final : shell::AppCore {
  void emit(std::string_view, std::string_view) override {}
  bool request_exit(int) override { return true; }
  [[noreturn]] void exit_process(int code) override { std::exit(code); }
  std::shared_ptr<void> state(std::type_index) override { return nullptr; }
  bool downloads_under_way() override { return false; }
};

const std::vector<std::uint8_t>& piece() {
  static const std::vector<std::uint8_t> bytes = [] {
    std::vector<std::uint8_t> b(kPiece);
    std::mt19937 rng(7);
    for (auto& x : b) x = static_cast<std::uint8_t>(rng());
    return b;
  }();
  return bytes;
}

const update_test::TestKey& key() {
  static const update_test::TestKey k(1);
  return k;
}

// The signature of the whole streamed download, made once.
const std::string& signature() {
  static const std::string sig = [] {
    std::string content;
    for (std::size_t i = 0; i < kPieces; ++i) content.append(piece().begin(), piece().end());
    return key().sign(kName, content);
  }();
  return sig;
}

// range(0): 0 without keys, 1 with a key (the file read back and hashed at install, as for a
// package), 2 with a key and the bytes also copied into a sealed memory file (an AppImage).
void stream(benchmark::State& state) {
  const int mode = static_cast<int>(state.range(0));
  const shell::AppHandle app(std::make_shared<QuietCore>());
  UpdateSession session = mode ? UpdateSession({key().pub}) : UpdateSession();
  if (mode) (void)signature();
  for (auto _ : state) {
    auto path = fomel::update::update_begin(session, kName, 0);
    if (!path) state.SkipWithError("begin failed");
    for (std::size_t i = 0; i < kPieces; ++i) {
      if (!fomel::update::update_chunk_decoded(app, session, piece())) {
        state.SkipWithError("chunk failed");
      }
    }
    if (mode) {
      // Install's read-back and signature steps; starting a program is not measured.
      const fomel::process::UniqueFd file(::open(path->c_str(), O_RDONLY | O_CLOEXEC));
      auto read = fomel::update::read_back(file.get(), kPiece * kPieces, mode == 2);
      if (!read || !fomel::update::check_signature(session.trusted_keys(), signature(), kName,
                                                   kPiece * kPieces, read->digest)) {
        state.SkipWithError("read back or signature refused");
      }
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPiece * kPieces));
}

void verify(benchmark::State& state) {
  fomel::update::StreamDigest digest;
  digest.update(piece());
  const auto d = digest.digest();
  const std::string sig = key().sign_message(fomel::update::signed_message(kName, kPiece, d));
  const std::vector<fomel::update::PublicKey> keys = {key().pub};
  for (auto _ : state) {
    auto checked = fomel::update::check_signature(keys, sig, kName, kPiece, d);
    benchmark::DoNotOptimize(checked);
  }
}

void sha512_piece(benchmark::State& state) {
  fomel::update::StreamDigest digest;
  for (auto _ : state) digest.update(piece());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPiece));
}

BENCHMARK(stream)->ArgName("keys")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(verify)->Unit(benchmark::kMicrosecond);
BENCHMARK(sha512_piece)->Unit(benchmark::kMillisecond);

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration) {
        times_ms_[run.benchmark_name()] =
            run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e3;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatios() const {
    const auto at = [&](const char* name) {
      const auto it = times_ms_.find(name);
      return it == times_ms_.end() ? 0.0 : it->second;
    };
    const double plain = at("stream/keys:0/real_time"), keyed = at("stream/keys:1/real_time"),
                 sealed = at("stream/keys:2/real_time");
    if (plain > 0 && keyed > 0 && sealed > 0) {
      std::printf("102 MiB in %zu pieces: %.1f ms unsigned; signed, read back at install: %.1f ms "
                  "(%.2fx, +%.1f ms); and copied into a sealed file: %.1f ms (%.2fx, +%.1f ms)\n",
                  kPieces, plain, keyed, keyed / plain, keyed - plain, sealed, sealed / plain,
                  sealed - plain);
    }
    if (const double v = at("verify"); v > 0) {
      std::printf("the check at install: %.1f us, whatever the size\n", v * 1e3);
    }
    if (const double h = at("sha512_piece"); h > 0 && plain > 0) {
      std::printf(
          "SHA-512 of one piece alone: %.2f ms (%.0f MiB/s), %.0f%% of its unsigned chunk\n", h,
          3.0 / (h / 1e3), 100.0 * h / (plain / kPieces));
    }
  }

 private:
  std::map<std::string, double> times_ms_;
};

}  // namespace

int main(int argc, char** argv) {
  // A private update folder, removed at the end.
  std::string dir = (fs::temp_directory_path() / "bench-signature-XXXXXX").string();
  if (!::mkdtemp(dir.data())) return 1;
  ::setenv("TMPDIR", dir.c_str(), 1);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  return 0;
}
