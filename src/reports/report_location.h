// The document location as a report shows it.
//
// A map built from a URL keeps that URL as its location, credentials and all
// ("http://alice:s3cret@host/doc.json"); reports are shared (pull-request comments, CI artefacts),
// so they show the location without its user information ("http://host/doc.json"). The text is
// otherwise left as the caller wrote it: no normalisation. A file path, or a URL without "@" in its
// authority, is shown unchanged.
#pragma once

#include <string>
#include <string_view>

namespace lumivore::openapi {

// `location` with the user information of a "scheme://user:password@host..." URL removed: everything
// from the authority's start through its last "@" (the authority ends at the first "/", "?", "#" or
// "\", as URL parsers read it).
std::string location_for_report(std::string_view location);

}  // namespace lumivore::openapi
