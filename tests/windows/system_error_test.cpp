// The system error text's form. Wine words its messages otherwise than Windows does, so these
// tests hold the form, not the words.
#include <windows.h>

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "platform/system_error.h"

namespace {

// name only labels the test instance; code is the value the tests check.
struct CodeCase {
  const char* name;
  int code;
};

// gtest calls this to print a parameter, and only the code is shown.
void PrintTo(const CodeCase& c, std::ostream* os) {
  *os << "code=" << c.code;
}

class SystemErrorForm : public testing::TestWithParam<CodeCase> {};

TEST_P(SystemErrorForm, MessageWithoutTrailingBlanksThenTheNumber) {
  const int code = GetParam().code;
  const std::string text = platform::system_error_text(code);
  // For code 2 the text must be a message that starts and ends with a non-blank, then exactly one
  // space and "(os error 2)". A one-character message also passes, because the middle group is
  // optional.
  const std::regex form("[^\\s](.*[^\\s])? \\(os error " + std::to_string(code) + "\\)");
  EXPECT_TRUE(std::regex_match(text, form)) << text;
  // FormatMessageW messages end in a line break, and none may survive anywhere in the text.
  EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
}

TEST_P(SystemErrorForm, MessageAloneIsTrimmedAndCarriesNoNumber) {
  const int code = GetParam().code;
  const std::string message = platform::system_message(code);
  ASSERT_FALSE(message.empty());
  EXPECT_FALSE(std::isspace(static_cast<unsigned char>(message.front()))) << message;
  EXPECT_FALSE(std::isspace(static_cast<unsigned char>(message.back()))) << message;
  EXPECT_EQ(message.find("os error"), std::string::npos) << message;
  // The full text must be this same message with the number appended after it.
  EXPECT_TRUE(platform::system_error_text(code).starts_with(message)) << message;
}

// Each instance takes its suffix from the name field, so a failure reads as, for example,
// AccessDenied rather than an index.
INSTANTIATE_TEST_SUITE_P(Cases, SystemErrorForm,
                         testing::Values(CodeCase{"FileNotFound", ERROR_FILE_NOT_FOUND},
                                         CodeCase{"AccessDenied", ERROR_ACCESS_DENIED},
                                         CodeCase{"SharingViolation", ERROR_SHARING_VIOLATION},
                                         CodeCase{"InvalidParameter", ERROR_INVALID_PARAMETER}),
                         [](const auto& info) { return std::string(info.param.name); });

// A code the system's table has no message for.
constexpr int kNoSuchCode = 0x2BADBEEF;

// When the lookup finds no message, the message names the code and the error FormatMessageW itself
// returned. The full text then appends the usual number after that closing parenthesis.
TEST(SystemErrorForm, CodeWithoutAMessageNamesTheLookupsOwnError) {
  const std::regex fallback("OS Error " + std::to_string(kNoSuchCode) +
                            " \\(FormatMessageW\\(\\) returned error [0-9]+\\)");
  EXPECT_TRUE(std::regex_match(platform::system_message(kNoSuchCode), fallback))
      << platform::system_message(kNoSuchCode);
  const std::string text = platform::system_error_text(kNoSuchCode);
  EXPECT_TRUE(text.ends_with(") (os error " + std::to_string(kNoSuchCode) + ")")) << text;
  EXPECT_TRUE(text.starts_with("OS Error ")) << text;
}

TEST(SystemErrorForm, TextOfTheLastErrorAfterAFailingCall) {
  ASSERT_EQ(::GetFileAttributesW(L"C:\\nuvro-no-such-folder\\no-such-file"),
            INVALID_FILE_ATTRIBUTES);
  // Read at once, before any other call can replace the last error. A path through a missing
  // folder may give either code, so both are accepted.
  const int code = static_cast<int>(::GetLastError());
  EXPECT_TRUE(code == ERROR_PATH_NOT_FOUND || code == ERROR_FILE_NOT_FOUND) << code;
  EXPECT_TRUE(
      platform::system_error_text(code).ends_with(" (os error " + std::to_string(code) + ")"));
}

}  // namespace
