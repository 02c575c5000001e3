// bin/tarnwick-cli run as a child process in the test's own tree: simulator
// links in ROOT/sim, the program's files beside ROOT/bin (--workdir), each
// run's output in files of its own.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tw_process.h"
#include "tw_test.h"

namespace tw_test {

// Far beyond the module time-outs: it only ends a test that would otherwise hang.
constexpr int kCliBoundMs = 60000;

struct cli_tree_t {
  struct result_t {
    int code = -1;
    std::string out, err;
  };

  std::string root, sim_dir, work;
  int runs = 0;  // children started so far; numbers their output files

  void make_tree() {
    root = tree_root();
    sim_dir = root + "/sim";
    work = root + "/bin";
    ::mkdir(sim_dir.c_str(), 0755);
  }

  // PROGRAM --workdir WORK ARGS... with TARNWICK_SIM_DIR and the entries of
  // env; its output in ROOT/STEM<n>.out and .err.
  std::unique_ptr<child_t> start_cli(const std::vector<std::string>& args, const std::string& stem = "cli",
                                     const std::vector<std::string>& env = {},
                                     const std::string& program = bin_path("tarnwick-cli")) {
    std::vector<std::string> all = {"--workdir", work};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<std::string> all_env = {"TARNWICK_SIM_DIR=" + sim_dir};
    all_env.insert(all_env.end(), env.begin(), env.end());
    const std::string n = std::to_string(runs++);
    return std::make_unique<child_t>(program, all, root + "/" + stem + n + ".out", root + "/" + stem + n + ".err",
                                     all_env);
  }

  // A run waited for to its end.
  static result_t ended(std::unique_ptr<child_t> c) {
    EXPECT_TRUE(c->wait(kCliBoundMs)) << "tarnwick-cli did not end";
    return {c->code(), c->out(), c->err()};
  }

  result_t cli(const std::vector<std::string>& args) { return ended(start_cli(args)); }

  static void write_text(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
};

}  // namespace tw_test
