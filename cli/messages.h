#pragma once

// The filter's German texts. Every message to standard error is one line
// that begins with "kelto: ".

#include <cstdint>
#include <string>
#include <string_view>

#include "kelto_io.h"
#include "kelto_text.h"

namespace kelto::cli {

// One screen: usage, options and exit statuses, with the platform's line
// break of text mode; the details are in the manual page.
std::string HelpText(LineBreaks text_mode_breaks, bool windows);
std::string VersionText();

// Short usage for a wrong command line, after the reason.
std::string UsageErrorMessage(std::string_view error);

// path as given on the command line; "-" is standard input. In UTF-16 text
// the offset counts code units behind the byte order mark.
std::string RefusalMessage(std::string_view path, Refusal refusal, std::uint64_t offset,
                           bool utf16 = false);
// A UTF-16 text (after its byte order mark) of an odd number of bytes.
std::string OddUtf16Message(std::string_view path);
std::string InputErrorMessage(std::string_view path, const IoError& error);
// The file shrank or changed between the refusal check and the conversion.
std::string ChangedWhileReadMessage(std::string_view path);
// The input is standard output as well.
std::string SameFileMessage(std::string_view path);
std::string OutputErrorMessage(const IoError& error);
std::string OutOfMemoryMessage();

}  // namespace kelto::cli
