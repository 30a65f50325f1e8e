// velmora-demo-backoffice: the local back office for the demo build and the tests.
//   --port N         listen on 127.0.0.1:N (default 8787; 0 picks a free port)
//   --data FILE      seed file (default: the seed.json beside the sources)
//   --products N     add N generated products to every store, after the seeded ones
//   --hash-password  read a password from standard input and print its seed hash
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "demo_server.h"
#include "generated_catalogue.h"
#include "options.h"
#include "password_hash.h"
#include "seed_loader.h"

int main(int argc, char** argv) {
  using namespace velmora::demo;
  Options defaults;
  defaults.data = VELMORA_DEMO_SEED_FILE;
  const auto parsed = parse_options(argc, argv, defaults);
  if (!parsed) {
    std::cerr << "usage: velmora-demo-backoffice [--port N] [--data FILE] [--products N] | --hash-password\n";
    return 2;
  }
  const Options& options = *parsed;
  if (auto started = start_sodium(); !started) {
    std::cerr << started.error() << "\n";
    return 1;
  }
  if (options.hash_password) {
    std::string password;
    std::getline(std::cin, password);
    auto hash = hash_password(password);
    if (!hash) {
      std::cerr << hash.error() << "\n";
      return 1;
    }
    std::cout << hash.value() << "\n";
    return 0;
  }

  auto seed = load_seed_file(options.data);
  if (!seed) {
    std::cerr << seed.error() << "\n";
    return 1;
  }
  add_generated_products(seed.value(), options.products);

  // SIGINT and SIGTERM are taken by sigwait below, not by a handler.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  DemoServer server(std::move(seed.value()));
  auto port = server.start(options.port);
  if (!port) {
    std::cerr << port.error() << "\n";
    return 1;
  }
  std::printf("listening on http://127.0.0.1:%d\n", port.value());
  std::fflush(stdout);

  int received = 0;
  sigwait(&stop_signals, &received);
  server.stop();
  return 0;
}
