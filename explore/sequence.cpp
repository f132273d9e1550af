/*
 * Turns the plain step and message data into what a run needs: message bodies, the shell command
 * that prints the same body, tool arguments and one-line descriptions. A body depends only on its
 * message's token and size, so it can be rebuilt at will instead of being stored. body_of and
 * body_command share the header, padding and line count helpers, and a change to the line layout
 * must reach both.
 */
#include "explore/sequence.hpp"

#include <algorithm>

namespace explore {

namespace {

constexpr std::size_t line_size = 64;

std::string header_line(const Message& message) { return "tok:" + message.token + "\n"; }

// The padding that makes a numbered line line_size bytes long.
std::string padding(const Message& message) {
  // Token, space, seven digits, space and line feed: a 6-byte token uses 16 bytes and gets 48 of
  // padding. From 54 bytes on, the padding stays at one and lines outgrow line_size.
  const std::size_t used = message.token.size() + 1 + 7 + 1 + 1;
  return std::string(used < line_size ? line_size - used : 1, 'x');
}

// Rounds down, so a body may fall short of the requested size: with a 6-byte token the header is
// 11 bytes, and size 200 gives (200 - 11) / 64 = 2 lines, 139 bytes in all. A size within the
// header still yields the header.
std::size_t line_count(const Message& message) {
  const std::size_t header = header_line(message).size();
  return message.size > header ? (message.size - header) / line_size : 0;
}

std::string number_7(std::size_t number) {
  std::string text = std::to_string(number);
  if (text.size() < 7) text.insert(0, 7 - text.size(), '0');
  return text;
}

}  // namespace

std::string body_of(const Message& message) {
  std::string body = header_line(message);
  const std::string pad = padding(message);
  const std::size_t lines = line_count(message);
  body.reserve(body.size() + lines * line_size);
  for (std::size_t line = 1; line <= lines; ++line) {
    body += message.token + ' ' + number_7(line) + ' ' + pad + '\n';
  }
  return body;
}

std::string body_command(const Message& message) {
  // awk's %07d has to pad as number_7 does.
  return "awk 'BEGIN { printf \"tok:" + message.token + "\\n\"; for (i = 1; i <= " +
         std::to_string(line_count(message)) + "; i++) printf \"" + message.token +
         " %07d " + padding(message) + "\\n\", i }'";
}

bool is_concurrent(const std::vector<Step>& steps) {
  return std::any_of(steps.begin(), steps.end(),
                     [](const Step& step) { return step.kind == StepKind::burst; });
}

std::vector<std::string> step_args(const Step& step) {
  // Steps without messages get an empty sender, as front() needs a non-empty vector.
  const std::string from = step.messages.empty() ? std::string() : step.messages.front().from;
  switch (step.kind) {
    case StepKind::setup:
      return {"setup", step.id};
    case StepKind::stop:
      return {"stop", step.id};
    case StepKind::stop_all:
      return {"stop", "--all"};
    case StepKind::deliver:
    case StepKind::burst:
      return {"deliver", step.id, from};
    case StepKind::send:
      return {"send", step.id, from};
    case StepKind::send_deferred:
      return {"send", step.id, from, "--deferred"};
    case StepKind::reply:
      return {"reply", step.id, step.other};
    case StepKind::poll_foreground:
    case StepKind::poll_background:
      if (step.with_setup) return {"poll", step.id, "--setup", "--once"};
      return {"poll", step.id, "--once"};
    case StepKind::list:
      return {"list"};
    case StepKind::session_resume:
      return {"session-resume"};
    case StepKind::cleanup_session:
      return {"cleanup-session"};
    case StepKind::await_poll:
      break;
  }
  return {};
}

std::string describe(const Step& step) {
  std::string line;
  if (step.kind == StepKind::await_poll) {
    line = "await the poll on " + step.id;
  } else if (step.kind == StepKind::burst) {
    line = "at once: " + std::to_string(step.messages.size()) + " x deliver " + step.id;
  } else {
    for (const std::string& arg : step_args(step)) line += (line.empty() ? "" : " ") + arg;
    // Both poll kinds have the same arguments; only this mark tells them apart.
    if (step.kind == StepKind::poll_background) line += " &";
  }
  for (const Message& message : step.messages) {
    // Shows the built body's length, which can differ from message.size.
    line += " (" + message.token + ", " + std::to_string(body_of(message).size()) + " bytes)";
  }
  return line;
}

}  // namespace explore
