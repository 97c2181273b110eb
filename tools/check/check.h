// kestr-check, the administrator's check of an installation: what its programs read from
// Admin/Kestrion.xml, analyzer.xml and the BRS configuration, value by value, and why a file
// they cannot read is refused. Shared by the files of the command.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct KestrBarcodeModel;

namespace check {

// ---- Exit status --------------------------------------------------------------------------

constexpr int kStatusRead = 0;         // every file read (and every code and date given)
constexpr int kStatusFileProblem = 1;  // a file the installation's programs need is not usable
constexpr int kStatusUsage = 2;        // the command line is wrong
constexpr int kStatusNotAccepted = 3;  // a code or a date given on the command line does not read

// ---- Output -------------------------------------------------------------------------------

// How the bytes of a text are to be shown: the XML library holds texts in ISO-8859-1 (shown
// here as UTF-8); the BRS file's bytes are shown as they are.
enum class Bytes { Latin1, Raw };

// The text in double quotes, with control characters written as \t, \r, \n or \xNN so that a
// stray blank or line end in a value can be seen. A null text is shown as "".
std::string Quoted(std::string_view text, Bytes bytes = Bytes::Latin1);
std::string Quoted(const char *text, Bytes bytes = Bytes::Latin1);

// Width of the labels of the lines of a section ("file", "module code", ...).
constexpr size_t kLabelWidth = 11;

// The text with blanks after it up to width characters (a column of a table).
std::string Padded(std::string text, size_t width);

// A section title, after a blank line when something was printed before it.
void Section(const std::string &title);
// One line of a section: a label padded to width, then the text.
void Line(const std::string &label, size_t width, const std::string &text);

// "kestr-check: <what>: <why>" on standard error (standard output is flushed first, so that
// both read in order when they go to one place), then one indented line for each line of
// consequence: what the installation's programs do about it, and what to do.
void Problem(const std::string &what, const std::string &why, const std::string &consequence = "");
// The same for what does not stop anything but is worth a look.
void Warning(const std::string &what, const std::string &why);

// ---- Files --------------------------------------------------------------------------------

// Reads a whole file. false, with why in words ("missing", "cannot be opened: ...", "cannot be
// read: ..."), when it cannot.
bool ReadWholeFile(const char *path, std::string &content, std::string &why);

// Why the XML library does not take the file as a well-formed document (XmlParserCorrectFile),
// in words: "missing", "not well formed: line 12: ...". Empty when it takes it.
std::string XmlFileProblem(const char *path);

// ---- The sections -------------------------------------------------------------------------

// Where the installation directory came from, as shown.
struct Installation {
    std::string directory;
    std::string origin;  // "command line", "KESTRPATH" or "default: KESTRPATH is not set"
};

// Reads Admin/Kestrion.xml with kestr_cnf once it is known that the reader will take it (the
// reader ends the process on a file it cannot read). false, after saying why, when it cannot.
bool ReadInstallation(const Installation &installation);
// The effective settings, one row for each setting of the file.
void PrintSettings();
// A barcode model as the settings show it: its place in the list, kind, mask (padded to
// maskWidth) and method.
std::string ModelDescription(int32_t place, const KestrBarcodeModel &model, size_t maskWidth = 0);
// The date mask in force and where it came from, such as "DD/MM/YYYY (file)".
std::string DateMaskInForce();

// The diagnostics log's configuration as a program that opens the log finds it. false when the
// log would find no analyzer.xml.
bool CheckAnalyzer();

// The BRS configuration file. false when a program that uses BRS would stop.
bool CheckBrs();

// Matching a code against the installation's barcode models; reading a date with its mask.
// false when the code or the date does not read.
bool AnalyseBarcode(const char *code);
bool AnalyseDate(const char *text);

}  // namespace check
