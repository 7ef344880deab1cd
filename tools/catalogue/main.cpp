// morvik_catalogue: the test catalogue as a program, for the page's browser tests and demos.
//   morvik_catalogue --make-certs DIR
//   morvik_catalogue --port N --cert-dir DIR [--fault MODE] [--slow-ms N]
#include <cstdlib>
#include <iostream>
#include <string>

#include "catalogue_server.hpp"
#include "morvik_core/platform/stop_requests.hpp"
#include "certificates.hpp"
#include "sample_mods.hpp"

namespace {

int usage() {
    std::cerr << "usage: morvik_catalogue --make-certs DIR\n"
                 "       morvik_catalogue --port N --cert-dir DIR [--fault MODE] [--slow-ms N]\n"
                 "faults: "
              << morvik::catalogue::fault_names() << "\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace morvik::catalogue;
    std::string make_certs, cert_dir, fault_name = "none";
    int port = 0;
    long slow_ms = 3000;
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        // Each option takes a value, so a lone option at the end, known or not, leads to the usage
        // text.
        if (i + 1 >= argc) return usage();
        std::string value = argv[++i];
        if (option == "--make-certs") {
            make_certs = value;
        } else if (option == "--cert-dir") {
            cert_dir = value;
        } else if (option == "--port") {
            port = std::atoi(value.c_str());
        } else if (option == "--fault") {
            fault_name = value;
        } else if (option == "--slow-ms") {
            slow_ms = std::atol(value.c_str());
        } else {
            return usage();
        }
    }
    try {
        // --make-certs wins over the other options: the program ends here before port, fault and
        // delay are checked.
        if (!make_certs.empty()) {
            CertificateFiles files = make_test_certificates(make_certs);
            std::cout << "authority: " << files.authority.string() << "\n";
            return 0;
        }
        auto fault = fault_from_name(fault_name);
        // atoi() gives 0 for text that is not a number, so such a port is refused here, and so is
        // an explicit 0, although start() would take it as any free port. An unknown fault name
        // leaves the optional empty.
        if (cert_dir.empty() || port <= 0 || port > 65535 || !fault || slow_ms < 0) return usage();

        morvik::platform::take_stop_requests();

        CatalogueServer server(cert_dir);
        server.set_fault(*fault);
        server.set_slow_delay(std::chrono::milliseconds(slow_ms));
        int bound = server.start(port);
        // Has to follow start(), because the absolute links are built from the origin, which
        // contains the port.
        load_sample_catalogue(server);
        // Printed once the catalogue is loaded and flushed by std::endl, so a program reading this
        // line from a pipe can send requests at once.
        std::cout << "catalogue ready: https://127.0.0.1:" << bound << "/mod/api.php (authority "
                  << server.authority_file().string() << ")" << std::endl;
        morvik::platform::wait_for_stop_request();
        server.stop();
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "morvik_catalogue: " << error.what() << "\n";
        return 1;
    }
}
