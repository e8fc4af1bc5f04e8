#include "standins.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

namespace speech_e2e {

namespace fs = std::filesystem;

StandIns::StandIns(bool engine) {
  std::string templ = ::testing::TempDir() + "speech-e2e-XXXXXX";
  if (mkdtemp(templ.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
  root_ = templ;
  bin_ = root_ + "/bin";
  log_ = root_ + "/calls.log";
  fs::create_directory(bin_);
  std::vector<std::string> programs = {"which"};
  if (engine) programs.push_back("spd-say");
  for (const std::string& name : programs) {
    fs::copy_file(fs::path(SPEECH_FIXTURES) / name, fs::path(bin_) / name);
    fs::permissions(fs::path(bin_) / name,
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  }
  std::ofstream(log_).flush();
  const char* path = std::getenv("PATH");
  old_path_ = path ? path : "";
}

StandIns::~StandIns() {
  setenv("PATH", old_path_.c_str(), 1);
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

void StandIns::activate() const {
  setenv("SPEECH_STANDIN_LOG", log_.c_str(), 1);
  setenv("PATH", bin_.c_str(), 1);
}

void StandIns::remove_engine() const { EXPECT_TRUE(fs::remove(fs::path(bin_) / "spd-say")); }

Calls StandIns::calls() const {
  Calls calls;
  std::ifstream in(log_);
  for (std::string line; std::getline(in, line);) {
    Call call;
    std::string::size_type start = 0;
    for (auto end = line.find('\x1f'); end != std::string::npos; end = line.find('\x1f', start)) {
      call.push_back(line.substr(start, end - start));
      start = end + 1;
    }
    calls.push_back(std::move(call));
  }
  return calls;
}

std::string describe(const Calls& calls) {
  std::string out;
  for (const Call& call : calls) {
    out += "\n ";
    for (const std::string& arg : call) out += " [" + arg + "]";
  }
  return out.empty() ? " (no calls)" : out;
}

}  // namespace speech_e2e
