/*
 * Checks the pieces for printing through the Windows spooler from PowerShell. raw_printer_source
 * is a fixed class text with no apostrophe. raw_print_script loads that text with Add-Type and
 * calls its Send with the escaped queue name and file path, giving OK or ERROR. print_file_path
 * names the print file after the process id inside TMPDIR, or /tmp when TMPDIR is empty or unset.
 */
#include "printing/spooler_transport.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "printing/raw_printer_source.h"
#include "support/test_env.h"

namespace {

using printing::raw_print_script;

TEST(RawPrinterSource, IsTheTrimmedClassWithoutAQuote) {
  const auto source = printing::raw_printer_source();
  // The size and line count pin the embedded text, and the absence of an apostrophe lets it sit
  // inside the single-quoted -TypeDefinition argument without escaping.
  EXPECT_EQ(source.size(), 2227u);
  EXPECT_EQ(std::count(source.begin(), source.end(), '\n'), 46);
  EXPECT_EQ(source.find('\''), std::string_view::npos);
  EXPECT_TRUE(source.starts_with("using System;\n"));
  EXPECT_TRUE(source.ends_with("}"));
}

TEST(RawPrintScript, FillsTheThreeSlotsEscaped) {
  // Both slots contain an apostrophe, and each is doubled as a PowerShell single-quoted literal
  // needs.
  const std::string script = raw_print_script("Bob's printer", "/tmp/O'Brien/nuvro-print-7.bin");
  const std::string expected = "$ErrorActionPreference = 'Stop'; Add-Type -TypeDefinition '" +
                               std::string(printing::raw_printer_source()) +
                               "'; if ([NuvroRawPrinter]::Send('Bob''s printer','/tmp/"
                               "O''Brien/nuvro-print-7.bin')) { 'OK' } else { 'ERROR' }";
  EXPECT_EQ(script, expected);
  // A typographic quote would end the literal as well: it is doubled like the apostrophe.
  EXPECT_NE(raw_print_script("x\xE2\x80\x99+$(calc.exe)+\xE2\x80\x99", "p")
                .find("Send('x\xE2\x80\x99\xE2\x80\x99+$(calc.exe)+\xE2\x80\x99\xE2\x80\x99','p')"),
            std::string::npos);
  // An empty queue name is two quotes with nothing between them.
  EXPECT_NE(raw_print_script("", "p").find("Send('','p')"), std::string::npos);
  // A path that is not valid UTF-8 goes in with U+FFFD.
  EXPECT_NE(raw_print_script("q", "/tmp/\xFF/x").find("'/tmp/\xEF\xBF\xBD/x'"), std::string::npos);
}

TEST(PrintFilePath, ProcessIdInTheTemporaryFolder) {
  test_support::ScopedEnv env;
  const std::string name = "nuvro-print-" + std::to_string(::getpid()) + ".bin";
  // The apostrophe stays raw here; the path is escaped only when it is placed in a script.
  env.set("TMPDIR", "/var/tmp/O'Brien");
  EXPECT_EQ(printing::print_file_path(), "/var/tmp/O'Brien/" + name);
  // A trailing slash on TMPDIR is not doubled, and an empty or unset TMPDIR falls back to /tmp.
  env.set("TMPDIR", "/var/tmp/");
  EXPECT_EQ(printing::print_file_path(), "/var/tmp/" + name);
  env.set("TMPDIR", "");
  EXPECT_EQ(printing::print_file_path(), "/tmp/" + name);
  env.unset("TMPDIR");
  EXPECT_EQ(printing::print_file_path(), "/tmp/" + name);
}

}  // namespace
