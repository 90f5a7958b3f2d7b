// p2p-sim: the peer-to-peer address server and relays on 127.0.0.1. Prints its three
// ports, then takes commands on standard input: "drop udp N", "drop tcp N", "stats",
// "quit".

#include <iostream>
#include <sstream>
#include <string>

#include "tools/p2p-sim/p2p_sim.h"

int main() {
  p2psim::P2PSim sim;
  if (!sim.ok()) {
    std::cerr << "p2p-sim: could not open its sockets\n";
    return 1;
  }
  std::cout << "address " << sim.address_port() << "\nudp-relay " << sim.udp_relay_port()
            << "\ntcp-relay " << sim.tcp_relay_port() << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string command, what;
    int n = 0;
    in >> command;
    if (command == "quit") break;
    if (command == "stats") {
      const p2psim::Stats s = sim.stats();
      std::cout << "address-answers " << s.addressAnswers << " relay-pairs " << s.relayPairs
                << " tcp-pairs " << s.tcpPairs << " forwarded " << s.forwarded << " dropped "
                << s.dropped << " refused " << s.refused << std::endl;
    } else if (command == "drop" && (in >> what >> n) && n >= 0 && (what == "udp" || what == "tcp")) {
      if (what == "udp") {
        sim.DropUdp(n);
      } else {
        sim.DropTcp(n);
      }
      std::cout << "ok" << std::endl;
    } else if (!command.empty()) {
      std::cout << "commands: drop udp|tcp N, stats, quit" << std::endl;
    }
  }
  return 0;
}
