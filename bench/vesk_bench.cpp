// Prints how fast the tool moves a message: the wake latency of a waiting
// poll (from the start of `send` to the message on the poll's stdout) and the
// cost of one whole `deliver` run.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "vesk_runner.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using Millis = std::chrono::duration<double, std::milli>;
constexpr int rounds = 200;

struct Figures {
  double p50;
  double p99;
  double max;
  double mean;
};

Figures summarize(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  auto at = [&](double q) {
    return samples[std::min(samples.size() - 1, static_cast<std::size_t>(q * samples.size()))];
  };
  double sum = 0;
  for (double s : samples) sum += s;
  return {at(0.50), at(0.99), samples.back(), sum / static_cast<double>(samples.size())};
}

void print(const char* what, const Figures& f) {
  std::printf("%-44s p50 %7.2f ms  p99 %7.2f ms  max %7.2f ms  mean %7.2f ms\n", what, f.p50,
              f.p99, f.max, f.mean);
}

// Each round's sender id is unique, so its "__REPLY_TO__" line marks exactly
// that round's arrival; the body is empty (the send's stdin is /dev/null).
std::vector<double> wake_latencies(const vesk_test::TempHome& home) {
  auto poll = home.start({"poll", "bench", "--setup"});
  if (!poll->wait_for_err("READY:bench", std::chrono::seconds(5))) {
    std::fprintf(stderr, "poll did not start: %s\n", poll->err().c_str());
    std::exit(1);
  }
  std::vector<double> samples;
  for (int i = 0; i < rounds; ++i) {
    const std::string from = 'b' + std::to_string(i);
    auto start = Clock::now();
    auto send = home.start({"send", "bench", from});
    if (!poll->wait_for_out("__REPLY_TO__:" + from + "\n", std::chrono::seconds(5))) {
      std::fprintf(stderr, "round %d: message did not arrive\n", i);
      std::exit(1);
    }
    samples.push_back(Millis(Clock::now() - start).count());
    send->finish();
  }
  home.run({"stop", "bench"});
  poll->finish();
  return samples;
}

std::vector<double> deliver_costs(const vesk_test::TempHome& home) {
  home.run({"setup", "sink"});
  std::vector<double> samples;
  for (int i = 0; i < rounds; ++i) {
    auto start = Clock::now();
    auto result = home.run({"deliver", "sink", "bench"}, "payload\n");
    samples.push_back(Millis(Clock::now() - start).count());
    if (result.code != 0) {
      std::fprintf(stderr, "deliver failed: %s\n", result.err.c_str());
      std::exit(1);
    }
  }
  return samples;
}

}  // namespace

int main() {
  vesk_test::TempHome home;
  std::printf("vesk_bench: %d rounds each, tool %s\n", rounds, vesk_test::vesk_path().c_str());
  Figures wake = summarize(wake_latencies(home));
  print("wake latency (send start -> poll stdout)", wake);
  print("deliver run (spawn to exit)", summarize(deliver_costs(home)));
  std::printf("wake p50 target 5 ms: %s\n", wake.p50 <= 5.0 ? "met" : "missed");
  return 0;
}
