// A component's matcher: the automaton built once from its part list, run without allocating
// or backtracking; and the shapes that need no automaton.

#include <algorithm>
#include <array>
#include <bit>
#include <string>
#include <utility>

#include "shell/url_pattern/internal.h"

namespace shell::url_pattern_internal {
namespace {

// Builds back to front: every emitter gets the step to continue with and returns its own
// first step, so no fragment needs patching beyond its own loop.
class ProgramBuilder {
 public:
  // The builder appends to the caller's program vector through a reference, so that vector must
  // outlive it; steps already in the vector keep their indices.
  ProgramBuilder(std::vector<Step>& program, Options options)
      : program_(program), options_(options) {}

  bool overflowed() const { return overflowed_; }

  // Returns the new step's index, which fits in 16 bits because the program never exceeds
  // kMaxSteps (2048) steps. Once full, it records the overflow and returns 0, the accepting step,
  // so every emitter can keep going without its own checks; compile_component tests overflowed()
  // once at the end and throws the program away.
  std::uint16_t emit(Step step) {
    if (program_.size() >= kMaxSteps) {
      overflowed_ = true;
      return 0;
    }
    program_.push_back(step);
    return static_cast<std::uint16_t>(program_.size() - 1);
  }

  // Emits the bytes last to first so each points at the one after it: "ab" ahead of step n emits
  // b→n, then a→b, and returns a's index. Empty text emits nothing and returns `next` unchanged.
  std::uint16_t literal(std::string_view text, std::uint16_t next) {
    for (auto it = text.rbegin(); it != text.rend(); ++it) {
      next = emit(Step{Step::Op::Byte, *it, next, 0});
    }
    return next;
  }

  std::uint16_t wildcard(const Part& part, std::uint16_t next) {
    // Hostnames stop at '.' and pathnames at '/'; with no delimiter any byte qualifies. The "+?"
    // laziness of the regular expression does not matter here, because the automaton only decides
    // whether the text is accepted.
    if (part.type == Part::Type::SegmentWildcard) {  // one or more bytes but the delimiter
      const Step byte = options_.delimiter ? Step{Step::Op::NotByte, options_.delimiter, 0, 0}
                                           : Step{Step::Op::AnyByte, 0, 0, 0};
      return plus([&](std::uint16_t n) { return with_next(byte, n); }, next);
    }
    // A full wildcard is zero or more bytes of any value.
    return star(
        [&](std::uint16_t n) {
          return with_next(Step{Step::Op::AnyByte, 0, 0, 0}, n);
        },
        next);
  }

  template <class Body>
  std::uint16_t star(Body body, std::uint16_t next) {
    // The split's alt is the exit. The body is built to loop back to the split, and then the
    // split's next is patched to the body's first step. Entering at the split allows zero passes.
    // On overflow, `loop` is 0 rather than a real split, so it is not written.
    const std::uint16_t loop = emit(Step{Step::Op::Split, 0, 0, next});
    const std::uint16_t first = body(loop);
    if (!overflowed_) program_[loop].next = first;
    return loop;
  }
  template <class Body>
  std::uint16_t plus(Body body, std::uint16_t next) {
    // Same loop as star, but entry is through the body, so it runs at least once before the split
    // chooses between repeating and leaving.
    const std::uint16_t loop = emit(Step{Step::Op::Split, 0, 0, next});
    const std::uint16_t first = body(loop);
    if (!overflowed_) program_[loop].next = first;
    return first;
  }
  template <class Body>
  std::uint16_t optional(Body body, std::uint16_t next) {
    // The argument is evaluated before emit runs, so the body's steps are emitted first and
    // already continue at `next`; the split then chooses between the body and skipping it.
    return emit(Step{Step::Op::Split, 0, body(next), next});
  }
  template <class Body>
  std::uint16_t modified(Part::Modifier modifier, Body body, std::uint16_t next) {
    switch (modifier) {
      case Part::Modifier::Optional:
        return optional(body, next);
      case Part::Modifier::ZeroOrMore:
        return star(body, next);
      case Part::Modifier::OneOrMore:
        return plus(body, next);
      case Part::Modifier::None:
        break;
    }
    return body(next);
  }

  // The language of the part's regular expression in the standard's conversion.
  std::uint16_t part(const Part& part, std::uint16_t next) {
    // Fixed text carries a modifier only when written as "{text}" followed by "?", "*" or "+".
    if (part.type == Part::Type::FixedText) {
      return modified(
          part.modifier, [&](std::uint16_t n) { return literal(part.value, n); }, next);
    }
    auto group = [&](std::uint16_t n) { return wildcard(part, n); };
    if (part.prefix.empty() && part.suffix.empty()) return modified(part.modifier, group, next);
    // Prefix, group and suffix form one unit, so "/:id?" accepts either nothing or "/" followed by
    // a segment, never a bare "/".
    if (part.modifier == Part::Modifier::None || part.modifier == Part::Modifier::Optional) {
      return modified(
          part.modifier,
          [&](std::uint16_t n) { return literal(part.prefix, group(literal(part.suffix, n))); },
          next);
    }
    // prefix group (suffix prefix group)* suffix, optional as a whole for "*".
    auto repeated = [&](std::uint16_t n) {
      // For "/:id+" (prefix "/", empty suffix) this accepts "/a/b/c": prefix and group once, then
      // the star body repeats suffix, prefix and group for each further segment, and the suffix
      // closes the whole.
      const std::uint16_t tail = literal(part.suffix, n);
      const std::uint16_t more = star(
          [&](std::uint16_t m) { return literal(part.suffix, literal(part.prefix, group(m))); },
          tail);
      return literal(part.prefix, group(more));
    };
    if (part.modifier == Part::Modifier::ZeroOrMore) return optional(repeated, next);
    return repeated(next);
  }

 private:
  // The step is taken by value, so only this copy gets `next`.
  std::uint16_t with_next(Step step, std::uint16_t next) {
    step.next = next;
    return emit(step);
  }

  std::vector<Step>& program_;
  Options options_;
  bool overflowed_ = false;
};

// Most grants spell fixed text with at most one "*" at an end; those need no automaton.
void choose_shape(Component& component) {
  std::string fixed;
  const auto& parts = component.parts;
  auto plain_wildcard = [](const Part& part) {
    return part.type == Part::Type::FullWildcard && part.modifier == Part::Modifier::None &&
           part.prefix.empty() && part.suffix.empty();
  };
  // A leading plain "*" followed only by unmodified fixed text becomes Suffix: the parts "*" and
  // ".example.com" give fixed ".example.com". A lone "*" instead falls to the loop below and
  // becomes Prefix with empty fixed text, which accepts every text.
  if (parts.size() > 1 && plain_wildcard(parts[0])) {
    for (std::size_t i = 1; i < parts.size(); ++i) {
      if (parts[i].type != Part::Type::FixedText || parts[i].modifier != Part::Modifier::None) {
        return;
      }
      fixed += parts[i].value;
    }
    component.fixed = std::move(fixed);
    component.shape = Component::Shape::Suffix;
    return;
  }
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const Part& part = parts[i];
    if (part.modifier != Part::Modifier::None) return;
    if (part.type == Part::Type::FixedText) {
      fixed += part.value;
      continue;
    }
    if (part.type == Part::Type::FullWildcard && i + 1 == parts.size() && part.suffix.empty()) {
      component.fixed = fixed + part.prefix;
      component.shape = Component::Shape::Prefix;
    }
    return;
  }
  // An empty part list also lands here and gives Exact "", which accepts only the empty text.
  component.fixed = std::move(fixed);
  component.shape = Component::Shape::Exact;
}

}  // namespace

// Steps: tokenize strictly, parse into parts, regenerate the normalised source, then build the
// automaton from the last part back to the first. The automaton is built even when choose_shape
// later picks a shape that makes it unneeded.
common::Result<Component> compile_component(std::string_view what, std::string_view input,
                                            Encoder encode, Options options) {
  // Messages read as the component name, the quoted input, then the reason.
  auto failure = [&](const std::string& reason) {
    return common::fail(std::string(what) + " " + quoted(input) + ": " + reason);
  };
  auto tokens = tokenize(input, TokenizePolicy::Strict);
  if (!tokens) return failure(tokens.error());
  auto parts = parse_pattern_string(std::move(tokens).value(), options, encode);
  if (!parts) return failure(parts.error());

  Component component;
  component.parts = std::move(parts).value();
  component.source = generate_pattern_string(component.parts, options);
  ProgramBuilder builder(component.program, options);
  // The accepting step must be emitted first so it gets index 0, which matches() tests as bit 0 of
  // the final set.
  std::uint16_t next = builder.emit(Step{Step::Op::Match, 0, 0, 0});  // step 0 accepts
  for (auto it = component.parts.rbegin(); it != component.parts.rend(); ++it) {
    next = builder.part(*it, next);
  }
  if (builder.overflowed()) return failure("pattern too long");
  component.start = next;
  choose_shape(component);
  return component;
}

}  // namespace shell::url_pattern_internal

namespace shell {

using url_pattern_internal::kMaxSteps;
// 2048 / 64 = 32 words of bits per state set.
constexpr std::size_t kSetWords = kMaxSteps / 64;

// The shapes are decided by a plain comparison. Otherwise the automaton is simulated over the
// bytes, with two bit sets of live steps swapped after each byte, so each byte costs at most one
// visit per step.
bool UrlPattern::Component::matches(std::string_view text) const {
  if (shape == Shape::Exact) return text == fixed;
  // substr clamps to the text's length, so a text shorter than `fixed` compares as itself and
  // fails.
  if (shape == Shape::Prefix) return text.substr(0, fixed.size()) == fixed;
  if (shape == Shape::Suffix) {
    return text.size() >= fixed.size() && text.substr(text.size() - fixed.size()) == fixed;
  }
  const std::size_t size = program.size();
  // These checks keep every step index inside the fixed-size stack arrays below.
  if (size == 0 || size > kMaxSteps || start >= size) return false;
  // Only the words that hold steps are cleared and scanned; for 100 steps that is 2 words.
  const std::size_t words = (size + 63) / 64;
  std::array<std::uint64_t, kSetWords> first_set;
  std::array<std::uint64_t, kSetWords> second_set;
  std::array<std::uint16_t, kMaxSteps> pending;
  std::uint64_t* current = first_set.data();
  std::uint64_t* following = second_set.data();

  // Adds `step` and every step reachable from it without reading a byte. Each step is pushed
  // at most once per set, so `pending` cannot overflow.
  auto add = [&](std::uint64_t* set, std::uint16_t step) {
    std::size_t top = 0;
    auto push = [&](std::uint16_t s) {
      const std::uint64_t bit = std::uint64_t{1} << (s & 63);
      // The bit is set before the push, so steps reachable twice, and loops of splits, are queued
      // once and the walk ends.
      if (set[s >> 6] & bit) return;
      set[s >> 6] |= bit;
      pending[top++] = s;
    };
    push(step);
    while (top > 0) {
      const Step& s = program[pending[--top]];
      // Byte, NotByte, AnyByte and Match steps just stay in the set; only splits lead further
      // without reading a byte.
      if (s.op == Step::Op::Split) {
        push(s.next);
        push(s.alt);
      }
    }
  };

  std::fill(current, current + words, 0);
  add(current, start);
  for (char c : text) {
    std::fill(following, following + words, 0);
    bool alive = false;
    for (std::size_t w = 0; w < words; ++w) {
      // `bits &= bits - 1` clears the lowest set bit, and countr_zero gives that bit's position,
      // so only live steps are visited.
      for (std::uint64_t bits = current[w]; bits != 0; bits &= bits - 1) {
        const std::size_t index = w * 64 + static_cast<std::size_t>(std::countr_zero(bits));
        const Step& s = program[index];
        const bool takes = (s.op == Step::Op::Byte && c == s.byte) ||
                           (s.op == Step::Op::NotByte && c != s.byte) || s.op == Step::Op::AnyByte;
        if (takes) {
          add(following, s.next);
          alive = true;
        }
      }
    }
    // When no step takes the byte, no later byte can revive the set, so the match fails early.
    if (!alive) return false;
    std::swap(current, following);
  }
  // For empty text this tests only the closure of `start`.
  return (current[0] & 1) != 0;  // step 0 is the accepting step
}

}  // namespace shell
