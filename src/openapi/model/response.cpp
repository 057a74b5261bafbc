/*
 * A stable sort on fixed_count, descending: "201" precedes "2XX", and ties keep document order.
 */
#include "openapi/model/response.h"

#include <algorithm>

namespace lumivore::openapi {

void sort_response_patterns(std::vector<Response>& responses) {
  std::stable_sort(responses.begin(), responses.end(), [](const Response& a, const Response& b) {
    return a.status.fixed_count() > b.status.fixed_count();
  });
}

}  // namespace lumivore::openapi
