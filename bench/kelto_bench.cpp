// The guard, encoding and decoding of large texts of four shapes, beside
// memcpy and a plain read of the same bytes and beside the naive model, each
// version of the kernels that the processor runs on prose, and their write
// loops on dense patterns. Run by hand (Release build):
//   build/release/bench/kelto_bench [--benchmark_repetitions=5]
// At the end a table gives each rate (the median with repetitions) and its
// ratio to memcpy and to the naive passes, measured in this run, and a table
// of the write loops.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kelto_kernels.h"
#include "kelto_reference.h"
#include "kelto_text.h"

namespace {

constexpr std::size_t kLarge = std::size_t{64} << 20;
constexpr std::size_t kPassLoopSize = std::size_t{1} << 20;

enum class Shape { Prose, Dense, Plain, Worst };
constexpr Shape kShapes[] = {Shape::Prose, Shape::Dense, Shape::Plain, Shape::Worst};

const char* Name(Shape shape) {
  switch (shape) {
    case Shape::Prose:
      return "prose";
    case Shape::Dense:
      return "dense";
    case Shape::Plain:
      return "plain";
    case Shape::Worst:
      return "worst";
  }
  return "?";
}

// Prose: words in lines of about 60 characters, one "#" in about 1000 bytes.
// Dense: a "#" or a line break every 8 bytes. Plain: neither. Worst: "#"
// and line breaks only, in random order, so that every byte is special in
// both directions (its Kelto-Text is "\#" and "#" in random order). No
// backslashes, so every text is accepted.
std::string MakeText(Shape shape, std::size_t size) {
  std::mt19937 random(42);
  std::uniform_int_distribution<int> letter('a', 'z');
  std::uniform_int_distribution<int> word_length(1, 10);
  std::uniform_int_distribution<int> percent(0, 99);
  std::string text;
  text.reserve(size + 16);
  std::size_t line = 0;
  while (text.size() < size) {
    switch (shape) {
      case Shape::Prose:
        for (int i = word_length(random); i > 0; --i) text += static_cast<char>(letter(random));
        if (percent(random) < 1) text += " Nr. #1";
        if (text.size() - line >= 60) {
          text += "\r\n";
          line = text.size();
        } else {
          text += ' ';
        }
        break;
      case Shape::Dense:
        if (percent(random) < 50) {
          for (int i = 0; i < 7; ++i) text += static_cast<char>(letter(random));
          text += '#';
        } else {
          for (int i = 0; i < 6; ++i) text += static_cast<char>(letter(random));
          text += "\r\n";
        }
        break;
      case Shape::Plain:
        for (int i = word_length(random); i > 0; --i) text += static_cast<char>(letter(random));
        text += percent(random) < 10 ? ". " : " ";
        break;
      case Shape::Worst:
        text += percent(random) < 50 ? "#" : "\r\n";
        break;
    }
  }
  text.resize(size);
  if (text.back() == '\r') text.back() = '.';
  return text;
}

struct Inputs {
  // cppcheck-suppress unusedStructMember ; read by the benchmarks' lambdas
  std::string text;
  std::string kelto_text;
};

const Inputs& InputsFor(Shape shape, std::size_t size) {
  static std::map<std::pair<Shape, std::size_t>, Inputs> cache;
  auto [it, inserted] = cache.try_emplace({shape, size});
  if (inserted) {
    it->second.text = MakeText(shape, size);
    it->second.kelto_text = kelto::TextToKeltoText(it->second.text);
  }
  return it->second;
}

void SetBytes(benchmark::State& state, std::size_t bytes_per_iteration) {
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes_per_iteration));
}

// A destination that is already mapped, so that no page faults are timed.
std::vector<char> Buffer(std::size_t size) {
  std::vector<char> buffer(size, 1);
  return buffer;
}

void Memcpy(benchmark::State& state, const std::string& input) {
  std::vector<char> out = Buffer(input.size());
  while (state.KeepRunning()) {
    std::memcpy(out.data(), input.data(), input.size());
    benchmark::ClobberMemory();
  }
  SetBytes(state, input.size());
}

// A plain read of the same bytes, as fast as the C library reads: the
// search for a byte that none of the texts holds.
void Memchr(benchmark::State& state, const std::string& input) {
  while (state.KeepRunning()) {
    benchmark::DoNotOptimize(std::string_view(input).find('\x01'));
  }
  SetBytes(state, input.size());
}

void CopyString(benchmark::State& state, const std::string& input) {
  while (state.KeepRunning()) {
    std::string copy(input);
    benchmark::DoNotOptimize(copy.data());
  }
  SetBytes(state, input.size());
}

// The guard alone; every text here is accepted, so it reads the whole text.
void Guard(benchmark::State& state, const std::string& text) {
  while (state.KeepRunning()) {
    benchmark::DoNotOptimize(kelto::FindRefusedPair(text, kelto::LineBreaks::CrLf));
  }
  SetBytes(state, text.size());
}

// The encoding into a buffer the caller already has, of the largest size a
// result can have, with the guard in the same pass: a refused text leaves
// the buffer to be dropped.
void Encode(benchmark::State& state, const std::string& text) {
  std::vector<char> out = Buffer(kelto::MaxConvertedSize(text.size()));
  while (state.KeepRunning()) {
    const kelto::GuardedWrite written =
        kelto::WriteKeltoTextGuarded(text, out.data(), kelto::LineBreaks::CrLf);
    if (written.refused.reason != kelto::Refusal::None) {
      state.SkipWithError("refused");
      break;
    }
    benchmark::DoNotOptimize(written.size);
    benchmark::ClobberMemory();
  }
  SetBytes(state, text.size());
}

// The same in two passes: the guard over the whole text, then the write.
void GuardThenWrite(benchmark::State& state, const std::string& text) {
  std::vector<char> out = Buffer(kelto::MaxConvertedSize(text.size()));
  while (state.KeepRunning()) {
    if (kelto::FindRefusedPair(text, kelto::LineBreaks::CrLf).reason != kelto::Refusal::None) {
      state.SkipWithError("refused");
      break;
    }
    benchmark::DoNotOptimize(kelto::WriteKeltoText(text, out.data(), kelto::LineBreaks::CrLf));
    benchmark::ClobberMemory();
  }
  SetBytes(state, text.size());
}

// The conversion of a text already checked into a buffer of the exact
// length: the length, then the write.
void EncodeExact(benchmark::State& state, const std::string& text) {
  std::vector<char> out = Buffer(kelto::KeltoTextSize(text, kelto::LineBreaks::CrLf));
  while (state.KeepRunning()) {
    if (kelto::KeltoTextSize(text, kelto::LineBreaks::CrLf) > out.size()) {
      state.SkipWithError("unexpected input");
      break;
    }
    benchmark::DoNotOptimize(kelto::WriteKeltoText(text, out.data(), kelto::LineBreaks::CrLf));
    benchmark::ClobberMemory();
  }
  SetBytes(state, text.size());
}

void Decode(benchmark::State& state, const std::string& kelto_text) {
  std::vector<char> out = Buffer(kelto::MaxConvertedSize(kelto_text.size()));
  while (state.KeepRunning()) {
    benchmark::DoNotOptimize(kelto::WriteText(kelto_text, out.data(), kelto::LineBreaks::CrLf));
    benchmark::ClobberMemory();
  }
  SetBytes(state, kelto_text.size());
}

void DecodeExact(benchmark::State& state, const std::string& kelto_text) {
  std::vector<char> out = Buffer(kelto::TextSize(kelto_text, kelto::LineBreaks::CrLf));
  while (state.KeepRunning()) {
    if (kelto::TextSize(kelto_text, kelto::LineBreaks::CrLf) > out.size()) {
      state.SkipWithError("unexpected input");
      break;
    }
    benchmark::DoNotOptimize(kelto::WriteText(kelto_text, out.data(), kelto::LineBreaks::CrLf));
    benchmark::ClobberMemory();
  }
  SetBytes(state, kelto_text.size());
}

template <typename Convert>
void ToString(benchmark::State& state, const std::string& input, Convert convert) {
  while (state.KeepRunning()) {
    std::string out = convert(input);
    benchmark::DoNotOptimize(out.data());
  }
  SetBytes(state, input.size());
}

// The window's join of a read of its text: into a new string beside the
// read, or in the read itself, handed over. Each turn's read is copied
// outside the time, as the window makes it before; freeing both strings
// is timed.
void Join(benchmark::State& state, const std::string& text, bool in_place) {
  while (state.KeepRunning()) {
    state.PauseTiming();
    std::string read(text);
    state.ResumeTiming();
    const std::string joined =
        in_place ? kelto::JoinLines(std::move(read)) : kelto::JoinLines(std::string_view(read));
    benchmark::DoNotOptimize(joined.data());
  }
  SetBytes(state, text.size());
}

// The write loops of each kernel on a short pattern repeated, in both line
// break modes: the cases where specials are densest.
constexpr std::size_t kPatternSize = std::size_t{16} << 20;

struct Pattern {
  const char* name;
  std::string_view bytes;
};
constexpr Pattern kPatterns[] = {{"#", "#"},        {"CRLF", "\r\n"},         {"LF", "\n"},
                                 {"a#", "a#"},      {"abcdefg#", "abcdefg#"}, {"\\#", "\\#"},
                                 {"#CRLF", "#\r\n"}};

using Kernels = kelto::detail::Kernels;
constexpr kelto::LineBreaks kBothBreaks[] = {kelto::LineBreaks::CrLf, kelto::LineBreaks::Unix};

const char* Name(kelto::LineBreaks breaks) {
  return breaks == kelto::LineBreaks::Unix ? "unix" : "crlf";
}

const std::string& Repeated(std::string_view pattern) {
  static std::map<std::string, std::string, std::less<>> cache;
  auto [it, inserted] = cache.try_emplace(std::string(pattern));
  if (inserted) {
    it->second.reserve(kPatternSize);
    while (it->second.size() + pattern.size() <= kPatternSize) it->second += pattern;
  }
  return it->second;
}

std::string KernelName(const char* direction, const Kernels& kernels, kelto::LineBreaks breaks,
                       const Pattern& pattern) {
  return std::string("kernel_") + direction + "/" + kernels.name + "/" + Name(breaks) + "/" +
         pattern.name;
}

void KernelEncode(benchmark::State& state, const Kernels& kernels, kelto::LineBreaks breaks,
                  const std::string& text) {
  std::vector<char> out = Buffer(kelto::MaxConvertedSize(text.size()));
  while (state.KeepRunning()) {
    benchmark::DoNotOptimize(kernels.For(breaks).write_kelto_text(text, out.data()));
    benchmark::ClobberMemory();
  }
  SetBytes(state, text.size());
}

// The guarded write, as the callers with a buffer of their own use it.
void KernelEncodeGuarded(benchmark::State& state, const Kernels& kernels, kelto::LineBreaks breaks,
                         const std::string& text) {
  std::vector<char> out = Buffer(kelto::MaxConvertedSize(text.size()));
  while (state.KeepRunning()) {
    const kelto::GuardedWrite written =
        kernels.For(breaks).write_kelto_text_guarded(text, out.data());
    if (written.refused.reason != kelto::Refusal::None) {
      state.SkipWithError("refused");
      break;
    }
    benchmark::DoNotOptimize(written.size);
    benchmark::ClobberMemory();
  }
  SetBytes(state, text.size());
}

void KernelDecode(benchmark::State& state, const Kernels& kernels, kelto::LineBreaks breaks,
                  const std::string& text) {
  std::vector<char> out = Buffer(kelto::MaxConvertedSize(text.size()));
  while (state.KeepRunning()) {
    benchmark::DoNotOptimize(kernels.For(breaks).write_text(text, out.data()));
    benchmark::ClobberMemory();
  }
  SetBytes(state, text.size());
}

// Collects the rates for the closing table.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  SummaryReporter() : ConsoleReporter(OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    // With --benchmark_repetitions the median stands for the runs.
    for (const Run& run : runs) {
      const auto bytes = run.counters.find("bytes_per_second");
      if (run.error_occurred || bytes == run.counters.end()) continue;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type == Run::RT_Iteration || median) {
        rates_[run.run_name.str()] = bytes->second.value;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void PrintSummary() const {
    std::printf("\n%-24s %12s %10s %10s\n", "", "MiB/s", "x memcpy", "x naive");
    for (const char* operation :
         {"memchr", "guard", "encode", "guard_then_write", "decode", "encode_exact", "decode_exact",
          "encode_string", "decode_string", "join_string", "join_in_place"}) {
      for (const Shape shape : kShapes) {
        const std::string suffix = std::string("/") + Name(shape) + "/real_time";
        const double rate = Rate(operation + suffix);
        if (rate == 0) continue;
        const double memcpy = Rate("memcpy" + suffix);
        const std::string naive_name = std::string(operation).substr(0, 6) + "_naive" + suffix;
        const double naive = Rate(naive_name);
        std::printf("%-24s %12.0f %10.2f %10s\n",
                    (operation + suffix.substr(0, suffix.rfind('/'))).c_str(), rate / (1 << 20),
                    memcpy > 0 ? rate / memcpy : 0.0,
                    naive > 0 ? std::to_string(rate / naive).substr(0, 5).c_str() : "-");
      }
    }
    PrintVersionTable();
    PrintKernelTable();
    const double loop = Rate("decode_pass_loop_1MiB/prose/iterations:1/real_time");
    const double fast = Rate("decode_1MiB/prose/real_time");
    if (loop > 0 && fast > 0) {
      std::printf("decode of 1 MiB prose: pass loop %.2f MiB/s, %.0fx slower than decode\n",
                  loop / (1 << 20), fast / loop);
    }
  }

 private:
  // Each version of the kernels on 64 MiB of prose, beside memcpy: the
  // guarded write and the decoding into a buffer of the caller's.
  void PrintVersionTable() const {
    const double memcpy = Rate("memcpy/prose/real_time");
    bool header = false;
    for (const Kernels* kernels : kelto::detail::kAllKernels) {
      const double encode =
          Rate(std::string("version_encode/") + kernels->name + "/prose/real_time");
      const double decode =
          Rate(std::string("version_decode/") + kernels->name + "/prose/real_time");
      if (encode == 0 && decode == 0) {
        if (!kelto::detail::Runs(*kernels)) {
          std::printf("\n%s: not run, this processor lacks its instructions\n", kernels->name);
        }
        continue;
      }
      if (!header) {
        std::printf("\n%-10s %14s %10s %14s %10s\n", "prose", "encode MiB/s", "x memcpy",
                    "decode MiB/s", "x memcpy");
        header = true;
      }
      std::printf("%-10s %14.0f %10.2f %14.0f %10.2f\n", kernels->name, encode / (1 << 20),
                  memcpy > 0 ? encode / memcpy : 0.0, decode / (1 << 20),
                  memcpy > 0 ? decode / memcpy : 0.0);
    }
  }

  void PrintKernelTable() const {
    bool header = false;
    for (const Pattern& pattern : kPatterns) {
      for (const kelto::LineBreaks breaks : kBothBreaks) {
        std::string line;
        bool any = false;
        for (const char* direction : {"encode", "decode"}) {
          line += std::string(" | ") + std::string(direction, 3);
          for (const Kernels* kernels : kelto::detail::kAllKernels) {
            const double rate =
                Rate(KernelName(direction, *kernels, breaks, pattern) + "/real_time");
            any = any || rate > 0;
            char cell[16];
            std::snprintf(cell, sizeof cell, " %7.0f", rate / (1 << 20));
            line += rate > 0 ? cell : "       -";
          }
        }
        if (!any) continue;
        if (!header) {
          std::printf("\n%-20s", "write loops, MiB/s");
          for (int direction = 0; direction < 2; ++direction) {
            std::printf(" |    ");
            for (const Kernels* kernels : kelto::detail::kAllKernels) {
              std::printf(" %7s", kernels->name);
            }
          }
          std::printf("\n");
          header = true;
        }
        std::printf("%-14s %-5s%s\n", pattern.name, Name(breaks), line.c_str());
      }
    }
  }

  double Rate(const std::string& name) const {
    const auto it = rates_.find(name);
    return it == rates_.end() ? 0 : it->second;
  }

  std::map<std::string, double> rates_;
};

benchmark::internal::Benchmark* Add(const std::string& name,
                                    const std::function<void(benchmark::State&)>& run) {
  benchmark::internal::Benchmark* added = benchmark::RegisterBenchmark(name.c_str(), run);
  added->UseRealTime();
  added->Unit(benchmark::kMillisecond);
  return added;
}

// Inputs are made when a benchmark first runs, so that a filter skips them.
void Register() {
  using Run = void (*)(benchmark::State&, const Inputs&);
  const std::pair<const char*, Run> operations[] = {
      {"memcpy", [](benchmark::State& s, const Inputs& in) { Memcpy(s, in.text); }},
      {"memchr", [](benchmark::State& s, const Inputs& in) { Memchr(s, in.text); }},
      {"guard", [](benchmark::State& s, const Inputs& in) { Guard(s, in.text); }},
      {"encode", [](benchmark::State& s, const Inputs& in) { Encode(s, in.text); }},
      {"guard_then_write",
       [](benchmark::State& s, const Inputs& in) { GuardThenWrite(s, in.text); }},
      {"decode", [](benchmark::State& s, const Inputs& in) { Decode(s, in.kelto_text); }},
      {"encode_exact", [](benchmark::State& s, const Inputs& in) { EncodeExact(s, in.text); }},
      {"decode_exact",
       [](benchmark::State& s, const Inputs& in) { DecodeExact(s, in.kelto_text); }},
      {"copy_string", [](benchmark::State& s, const Inputs& in) { CopyString(s, in.text); }},
      {"encode_string",
       [](benchmark::State& s, const Inputs& in) {
         ToString(s, in.text, [](const std::string& t) { return kelto::TextToKeltoText(t); });
       }},
      {"decode_string",
       [](benchmark::State& s, const Inputs& in) {
         ToString(s, in.kelto_text, [](const std::string& t) { return kelto::KeltoTextToText(t); });
       }},
      {"encode_naive",
       [](benchmark::State& s, const Inputs& in) {
         ToString(s, in.text,
                  [](const std::string& t) { return kelto::reference::TextToKeltoText(t); });
       }},
      {"join_string", [](benchmark::State& s, const Inputs& in) { Join(s, in.text, false); }},
      {"join_in_place", [](benchmark::State& s, const Inputs& in) { Join(s, in.text, true); }},
      {"decode_naive",
       [](benchmark::State& s, const Inputs& in) {
         ToString(s, in.kelto_text,
                  [](const std::string& t) { return kelto::reference::DecodeByReplaceAll(t); });
       }},
  };
  for (const Shape shape : kShapes) {
    for (const auto& [operation, run] : operations) {
      Add(std::string(operation) + "/" + Name(shape),
          [shape, run = run](benchmark::State& s) { run(s, InputsFor(shape, kLarge)); });
    }
  }
  for (const Pattern& pattern : kPatterns) {
    for (const kelto::LineBreaks breaks : kBothBreaks) {
      for (const Kernels* kernels : kelto::detail::kAllKernels) {
        if (!kelto::detail::Runs(*kernels)) continue;
        Add(KernelName("encode", *kernels, breaks, pattern),
            [kernels, breaks, &pattern](benchmark::State& s) {
              KernelEncode(s, *kernels, breaks, Repeated(pattern.bytes));
            });
        Add(KernelName("decode", *kernels, breaks, pattern),
            [kernels, breaks, &pattern](benchmark::State& s) {
              KernelDecode(s, *kernels, breaks, Repeated(pattern.bytes));
            });
      }
    }
  }
  for (const Kernels* kernels : kelto::detail::kAllKernels) {
    if (!kelto::detail::Runs(*kernels)) continue;
    Add(std::string("version_encode/") + kernels->name + "/prose", [kernels](benchmark::State& s) {
      KernelEncodeGuarded(s, *kernels, kelto::LineBreaks::CrLf,
                          InputsFor(Shape::Prose, kLarge).text);
    });
    Add(std::string("version_decode/") + kernels->name + "/prose", [kernels](benchmark::State& s) {
      KernelDecode(s, *kernels, kelto::LineBreaks::CrLf,
                   InputsFor(Shape::Prose, kLarge).kelto_text);
    });
  }
  // The original pass loop is quadratic: 1 MiB only, beside the fast decoding.
  Add("decode_1MiB/prose",
      [](benchmark::State& s) { Decode(s, InputsFor(Shape::Prose, kPassLoopSize).kelto_text); });
  Add("decode_pass_loop_1MiB/prose", [](benchmark::State& s) {
    ToString(s, InputsFor(Shape::Prose, kPassLoopSize).kelto_text,
             [](const std::string& t) { return kelto::reference::DecodeByPassLoop(t); });
  })->Iterations(1);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Register();
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintSummary();
  benchmark::Shutdown();
  return 0;
}
