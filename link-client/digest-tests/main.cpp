// The test program digest-tests: the scenarios of digest::tests, run by the harness.
#include "digest_tests.hpp"

int main(int argc, char** argv) {
  return harness::test_main(argc, argv, link_client::digest::tests::scenarios());
}
