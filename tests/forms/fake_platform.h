#pragma once

// A stand-in for the toolkit that records what the layer asks of it.

#include <string>
#include <vector>

#include "Backend.h"

struct FakeControl {
  std::string name;
  forms::backend::Bounds where;
  std::string text;           // memo content
  int writes = 0;             // replacements that reached the memo
  int open_commands = 0;      // BeginCommand calls not yet ended
  int writes_in_command = 0;  // replacements while a command was open
};

struct FakeRecord {
  int pixels_per_inch = 96;
  int text_height = 13;  // what the toolkit measures for any font
  std::string resource;  // what FormResource returns
  TFont measured_font;
  forms::backend::FormLayout layout;
  std::vector<FakeControl> controls;
  std::vector<std::string> tab_order;
  int scroll_width = 0, scroll_height = 0;
  std::vector<std::pair<std::string, std::string>> errors;  // caption, text
  bool focused_memo = false;
};

// The record of the current platform; reset when Application creates one.
FakeRecord& Fake();
