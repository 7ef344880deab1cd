// The HTTP client against the HTTPS test catalogue: trust, redirects, time-outs, headers.
#include <gmock/gmock.h>

#include "morvik_core/platform/http_client.hpp"
#include "support/online_catalogue.hpp"

namespace morvik::platform::http {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Requests go through get() to the fixture's catalogue server, and the tests check the Response or
// the exception, then what the server recorded. Trust travels with the request: one built without
// trusting() carries no extra authorities.
class HttpClientTest : public test_support::OnlineCatalogueTest {
protected:
    std::string endpoint(const std::string& query) { return catalogue()->origin() + "/mod/api.php?" + query; }
    // A request that trusts the authorities the workspace's deployment names, as the catalogue client does.
    Request trusting(Request request) {
        // Read at call time, so a test that changes the deployment must call trusting() again for
        // the change to count.
        request.extra_authorities = workspace().deployment().catalogue_ca_bundle;
        return request;
    }
};

TEST_F(HttpClientTest, VerifiedHttpsWithTheRequestsAuthority) {
    Response response = get(trusting({endpoint("action=query&page=1"), {{"X-Sort-Order", "asc"}}}));
    EXPECT_EQ(response.status, 200);
    EXPECT_THAT(response.content_type, StartsWith("application/json"));
    EXPECT_THAT(response.body, HasSubstr("\"ok\":true"));
    auto seen = catalogue()->requests_to("/mod/api.php");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].sort_order, "asc");
    // The test sets no such header, so the client itself asks for an uncompressed body.
    EXPECT_EQ(seen[0].accept_encoding, "identity");
}

TEST_F(HttpClientTest, UntrustedOrUnreachableServersAreConnectionFailures) {
    trust_catalogue(false);
    EXPECT_THROW(get(trusting({endpoint("action=query")})), ConnectionFailure);

    // An authority file that does not exist adds nothing and fails the same way.
    json_io::write_file(root_ / "deployment.json",
                        Json{{"catalogue_host", catalogue()->host()}, {"catalogue_ca_bundle", "missing.pem"}});
    // Loads the settings just written, so that the next trusting() call carries missing.pem.
    workspace().load_deployment_settings();
    EXPECT_THROW(get(trusting({endpoint("action=query")})), ConnectionFailure);

    trust_catalogue(true);
    // Trust is back, so these three fail because of the address: a port from free_port(), a scheme
    // that is not HTTPS, and an IPv6 bracket that is never closed.
    EXPECT_THROW(get(trusting({"https://127.0.0.1:" + std::to_string(test_support::free_port()) + "/x"})), ConnectionFailure);
    EXPECT_THROW(get(trusting({"ftp://127.0.0.1/x"})), ConnectionFailure);
    EXPECT_THROW(get(trusting({"https://[::1/x"})), ConnectionFailure);
}

TEST_F(HttpClientTest, AConnectionKeptFromATrustedRequestIsNeverReusedWithoutThatTrust) {
    // Enough requests that the server closes kept connections and new ones are verified too.
    for (int i = 0; i < 7; ++i) EXPECT_EQ(get(trusting({endpoint("action=query&page=1")})).status, 200);
    // This request names no authorities. A connection kept from the loop would answer it with 200,
    // so the exception shows that trust is part of what decides reuse.
    EXPECT_THROW(get({endpoint("action=query&page=1")}), ConnectionFailure);
    EXPECT_EQ(get(trusting({endpoint("action=query&page=2")})).status, 200);
    trust_catalogue(false);
    EXPECT_THROW(get(trusting({endpoint("action=query&page=1")})), ConnectionFailure);
}

TEST_F(HttpClientTest, RedirectsAreFollowed) {
    catalogue()->set_fault(catalogue::Fault::redirect);
    Response response = get(trusting({endpoint("action=query&page=2")}));
    EXPECT_EQ(response.status, 200);
    EXPECT_THAT(response.body, HasSubstr("\"page\":2"));
    auto moved = catalogue()->requests_to("/mod/api-moved.php");
    ASSERT_EQ(moved.size(), 1u);
    // The query must survive the move, or page 2 would be lost on the way.
    EXPECT_EQ(moved[0].raw_query, "action=query&page=2");
}

TEST_F(HttpClientTest, NoAnswerWithinTheWaitIsATransferFailure) {
    catalogue()->set_fault(catalogue::Fault::slow);
    catalogue()->set_slow_delay(std::chrono::seconds(60));
    // A try block instead of EXPECT_THROW, because the message is checked as well as the type. Any
    // other exception type escapes and fails the test.
    try {
        // Long enough for a TLS handshake on a busy machine, far shorter than the delay.
        get(trusting({endpoint("action=query"), {}, std::chrono::seconds(4)}));
        ADD_FAILURE() << "a reply slower than the wait was accepted";
    } catch (const TransferFailure& failure) {
        EXPECT_THAT(failure.what(), HasSubstr("超时"));
    }
}

TEST_F(HttpClientTest, ReadsContentDispositionAndContentTypeOfTheFinalReply) {
    Response package = get(trusting({catalogue()->origin() + "/mod/files/1003.zip"}));
    EXPECT_EQ(package.status, 200);
    EXPECT_EQ(package.content_type, "application/zip");
    // The header value comes back as sent, still percent-encoded; turning it into a file name is a
    // separate step.
    EXPECT_EQ(package.content_disposition, "attachment; filename*=UTF-8''%E7%BA%A2%E8%89%B2%E6%9E%AB%E5%8F%B6.zip");
    EXPECT_THAT(package.body, StartsWith("PK"));

    // An HTTP error status is an ordinary Response, not an exception, and an absent header reads
    // as an empty string.
    Response missing = get(trusting({catalogue()->origin() + "/files/none.zip"}));
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.content_disposition, "");
}

}  // namespace
}  // namespace morvik::platform::http
