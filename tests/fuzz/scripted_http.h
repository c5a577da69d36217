// The HTTPS client of the fuzz targets that resolve import paths: answers
// come from a table the target fills from its input, nothing is sent.
#pragma once

#include <map>
#include <string>

#include "platform/http.h"

namespace quarnel::fuzz {

/// The answers by URL; a URL not in the table fails like an unknown host.
std::map<std::string, HttpResponse>& scriptedAnswers();

/// How many requests were made since the table was last cleared.
int& scriptedRequests();

}  // namespace quarnel::fuzz
