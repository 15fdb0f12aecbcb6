/* The C interface as the module CLinkClient: the header is found on the include path that
 * pkg-config's link_client_c (or -Xcc -I<prefix>/include) gives. */
#include <link_client/link_client.h>
