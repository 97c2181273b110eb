// The benchmark's documents, generated the same way at every run.
#pragma once

#include <string>

// A record export of about `bytes` bytes: a root with one record per ~200 bytes, each with 2 to
// 4 attributes and nested elements holding short texts with non-ASCII letters, some comments
// and CDATA sections. Declared UTF-8, or ISO-8859-1 with the letters as single bytes.
std::string RecordExport(size_t bytes, bool latin1);
// A configuration file of about 4 KB, as an installation keeps them.
std::string ConfigurationDocument();
