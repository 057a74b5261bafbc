// Request paths: the text of a request URL that recording matches against the path templates.
//
// Normally that is the URL's path, percent-encoded as the URL parser serialised it. Documents that
// tell operations apart by a fragment in their templates ("/docs#beta/{id}") need the request's
// fragment in the text too; the route table then holds "#" aliases and recording asks for
// request_path_with_fragment instead. Either way one trailing "/" is dropped before matching, the
// same normalisation the route table applied to its templates.
#pragma once

#include <string>
#include <string_view>

#include "url/url.h"

namespace lumivore::openapi {

// The URL's path, then, when the URL has a non-empty fragment, "#" and the fragment as serialised.
// Without a fragment (or with an empty one), the path with every "%23" turned back into "#", so an
// encoded "#" reaches a "#" template too. "/a" with fragment "rev/5" and "/a%23rev/5" both give
// "/a#rev/5"; "/a" with an empty fragment gives "/a". Written into `out` (replacing its contents) so
// a caller can reuse one buffer.
void request_path_with_fragment(const url::Url& url, std::string& out);

// The path recording routes by: request_path_with_fragment when `fragment_aliases` (the route table
// has "#" aliases), the URL's path otherwise; then one trailing "/" removed unless the text is "/"
// itself ("/pets/" gives "/pets", "/pets//" gives "/pets/", "" stays ""). The result views the URL
// or `buffer`, whichever holds it; it is valid while both are unchanged. Allocates only for the
// fragment form, and then only when `buffer` is too small.
std::string_view routing_path(const url::Url& url, bool fragment_aliases, std::string& buffer);

}  // namespace lumivore::openapi
