// What every step of the command that can fail answers (reaching a log,
// entering the private directory, writing an output, drawing a picture), and
// the one rule for who tells the user: a step never prints its own failure.
// It says why in words that read after the command's name ("cannot open log
// file (no such file)"), and the command that asked for it, the one that
// chooses the exit status, prints that once with Error(). A step cut short
// by a stop signal says so and has nothing to tell.
#ifndef ZELQMIDI_TOOLS_COMMON_STEP_RESULT_H
#define ZELQMIDI_TOOLS_COMMON_STEP_RESULT_H

#include <string>
#include <utility>

class [[nodiscard]] StepResult {
 public:
  StepResult() = default;  // done
  static StepResult Fail(std::string why) { return StepResult(Kind::kFailed, std::move(why)); }
  static StepResult Stop() { return StepResult(Kind::kStopped, {}); }

  bool Done() const { return m_kind == Kind::kDone; }
  bool Failed() const { return m_kind == Kind::kFailed; }
  bool Stopped() const { return m_kind == Kind::kStopped; }
  // Why it failed; empty unless Failed().
  const std::string& Why() const { return m_why; }

 private:
  enum class Kind { kDone, kFailed, kStopped };
  StepResult(Kind kind, std::string why) : m_kind(kind), m_why(std::move(why)) {}

  Kind m_kind = Kind::kDone;
  std::string m_why;
};

// A step that makes something: the thing when Done(), else the StepResult
// that says why not.
template <typename Thing>
class [[nodiscard]] Made {
 public:
  Made(Thing thing) : m_thing(std::move(thing)) {}          // NOLINT: a made thing converts to its result
  Made(StepResult result) : m_result(std::move(result)) {}  // NOLINT: so does a failure

  bool Done() const { return m_result.Done(); }
  const StepResult& Result() const { return m_result; }
  const std::string& Why() const { return m_result.Why(); }
  Thing& Get() { return m_thing; }
  const Thing& Get() const { return m_thing; }
  Thing Take() { return std::move(m_thing); }

 private:
  Thing m_thing{};
  StepResult m_result;
};

#endif
