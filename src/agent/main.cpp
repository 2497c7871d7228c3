#include <cstdio>

int main() {
  std::puts("marovindale-agent 1.0.0-rc.7 (1ffc91c7c818)");
  return 0;
}
