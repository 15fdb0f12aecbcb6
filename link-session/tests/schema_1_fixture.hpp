// schema_1_fixture.hpp: the bytes of fixtures/schema-1.db, a store as the library wrote it
// before sessions kept anything beside the view (schema version 1): rows T1, T3 (holding the
// echo of "earlier-1") and an open turn, version 4, sends "earlier-1" and "earlier-2".
#pragma once

#include <span>

std::span<const unsigned char> schema_1_fixture();
