// A document location or URL as reports, report values and error messages show it.
//
// A map built from a URL keeps that URL as its location, secrets and all
// ("http://alice:s3cret@host/doc.json?access_token=..."); reports are shared (pull-request comments,
// CI artefacts) and error texts end up in CI logs, so what they show drops the user information and
// the query ("http://host/doc.json"). The fragment stays: it names a place in the document, not a
// credential. The text is otherwise left as the caller wrote it (no normalisation, and it need not
// parse). A file path, or any text without "scheme://" in front, is shown unchanged: "?" and "@" are
// ordinary characters of a file name.
#pragma once

#include <string>
#include <string_view>

namespace lumivore::url {

// `location` without the user information of a "scheme://user:password@host..." URL (everything from
// the authority's start through its last "@"; the authority ends at the first "/", "?", "#" or "\",
// as URL parsers read it) and without its query (from the first "?" after the authority's start up
// to the fragment's "#").
std::string shown_location(std::string_view location);

}  // namespace lumivore::url
