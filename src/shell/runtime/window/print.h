#pragma once
// Printing the window's page (Ctrl+P): the print dialog offers the page's title as the file name
// of Print to File, and a print that fails says so, where GTK and the engine alone close the
// dialog with no file and no word.

#include <optional>
#include <string>
#include <string_view>

namespace shell {

struct WindowChrome;

// The file name (without its extension, which the dialog adds) that Print to File offers for a
// page titled `title`: the title as a safe file name, a slash read as a dash; none for a page
// without a title, which keeps the dialog's own default.
std::optional<std::string> print_file_name(std::string_view title);

// Opens the print dialog for the window's page.
void print_page(WindowChrome& chrome);

}  // namespace shell
