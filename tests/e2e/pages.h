// What the end-to-end tests share about the example application server's pages: a row of its
// tables, and requests sent side by side that must each come back with a page of their own.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tools/testbed.h"

namespace e2e {

// A row of the page's tables, as the example application server writes it.
inline std::string Row(const std::string &key, const std::string &value) {
    return "<tr><th>" + key + "</th><td>" + value + "</td></tr>";
}

// Sends `clients` requests at once, /c<i>?n=<i> through url(), curl's files in dir: each must
// succeed with the page of its own path and query, not another's.
inline void ExpectEachRequestItsOwnPage(const std::string &dir, const std::function<std::string(const std::string &)> &url,
                                        int clients) {
    std::vector<std::string> urls;
    for (int i = 0; i < clients; ++i) urls.push_back(url("/c" + std::to_string(i) + "?n=" + std::to_string(i)));
    const std::vector<TbCurlResult> replies = TbCurlAtOnce(dir, urls);
    for (int i = 0; i < clients; ++i) {
        EXPECT_EQ(replies[i].exitStatus, 0) << "client " << i;
        EXPECT_NE(replies[i].body.find(Row("PATH", "/c" + std::to_string(i))), std::string::npos) << replies[i].body;
        EXPECT_NE(replies[i].body.find(Row("n", std::to_string(i))), std::string::npos);
    }
}

}  // namespace e2e
