// The store: a view kept in an SQLite file, opened by a UTF-8 path.
#include <cstring>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "boundary.hpp"
#include "handles.hpp"
#include "link_client/link_client.h"

namespace {

// A store error as a status and message.
link_status store_failure(char** message, const link_store::Error& error) {
  // The code picks the status and the store's own text becomes the message unchanged, so load,
  // save and the value calls report one store error in one way.
  return link_c::fail(message, link_c::store_error_status(error.code), error.message);
}

}  // namespace

extern "C" {

LINK_CLIENT_API link_status link_view_store_open(const char* path, link_view_store** store,
                                                 char** message) noexcept {
  // The body runs inside guarded because the function is noexcept: an exception that got out, say
  // from an allocation or from building the path, would end the whole process.
  return link_c::guarded(message, [&] {
    // Arguments are checked in parameter order, before anything is opened, so a call with both
    // pointers NULL reports path.
    if (path == nullptr) return link_c::fail(message, LINK_NULL_ARGUMENT, "path is NULL");
    if (store == nullptr) return link_c::fail(message, LINK_NULL_ARGUMENT, "store is NULL");
    std::filesystem::path file;
    // A path that is refused, such as one holding a surrogate, comes back with its status and with
    // the message already written, so both are passed on as they are.
    if (link_status checked = link_c::path_argument(path, &file, message); checked != LINK_OK)
      return checked;
    std::expected<link_store::ViewStore, link_store::Error> opened =
        link_store::ViewStore::open(file);
    // *store is assigned only after this check, so a failed open leaves the caller's pointer as it
    // was.
    if (!opened) return store_failure(message, opened.error());
    *store = std::make_unique<link_view_store>(std::move(*opened)).release();
    return link_c::succeed(message);
  });
}

// Deleting NULL does nothing, so closing NULL is allowed. After any other close the handle must
// not be used again.
LINK_CLIENT_API void link_view_store_close(link_view_store* store) noexcept { delete store; }

LINK_CLIENT_API link_status link_view_store_load(const link_view_store* store, link_view** view,
                                                 char** message) noexcept {
  // The new handle belongs to the caller once *view is set; until then the unique_ptr frees it on
  // each early return.
  return link_c::guarded(message, [&] {
    if (store == nullptr) return link_c::fail(message, LINK_NULL_ARGUMENT, "store is NULL");
    if (view == nullptr) return link_c::fail(message, LINK_NULL_ARGUMENT, "view is NULL");
    // The handle is allocated before the load, so what is left after a successful load is a move
    // and a pointer assignment.
    auto handle = std::make_unique<link_view>();
    std::expected<link_client::digest::DigestView, link_store::Error> loaded = store->store.load();
    if (!loaded) return store_failure(message, loaded.error());
    handle->view = std::move(*loaded);
    *view = handle.release();
    return link_c::succeed(message);
  });
}

LINK_CLIENT_API link_status link_view_store_save(link_view_store* store, const link_view* view,
                                                 char** message) noexcept {
  return link_c::guarded(message, [&] {
    if (store == nullptr) return link_c::fail(message, LINK_NULL_ARGUMENT, "store is NULL");
    if (view == nullptr) return link_c::fail(message, LINK_NULL_ARGUMENT, "view is NULL");
    // Saving only reads the view, so unlike the applies in view.cpp it does not call refuse_lent.
    std::expected<void, link_store::Error> saved = store->store.save(link_c::digest(*view));
    if (!saved) return store_failure(message, saved.error());
    return link_c::succeed(message);
  });
}

LINK_CLIENT_API link_status link_view_store_set_value(link_view_store* store, const char* key,
                                                      size_t key_length, const char* value,
                                                      size_t value_length,
                                                      char** message) noexcept {
  return link_c::guarded(message, [&] {
    if (store == nullptr) return link_c::fail(message, LINK_NULL_ARGUMENT, "store is NULL");
    // Only NULL with a length is refused here; NULL with length 0 stands for the empty text. The
    // same holds for value below.
    if (key == nullptr && key_length > 0)
      return link_c::fail(message, LINK_NULL_ARGUMENT, "key is NULL with a length");
    if (value == nullptr && value_length > 0)
      return link_c::fail(message, LINK_NULL_ARGUMENT, "value is NULL with a length");
    // Limits on the key are left to the store: an empty key passes the checks above and comes back
    // as the store's own error.
    std::expected<void, link_store::Error> set = store->store.set_value(
        link_c::text_view(key, key_length), link_c::text_view(value, value_length));
    if (!set) return store_failure(message, set.error());
    return link_c::succeed(message);
  });
}

LINK_CLIENT_API link_status link_view_store_value(const link_view_store* store, const char* key,
                                                  size_t key_length, char** value,
                                                  size_t* value_length, char** message) noexcept {
  // A key with no value is a success with *value NULL and *value_length 0. A stored empty value
  // also has length 0 but a pointer that is not NULL, so callers must tell the two apart by the
  // pointer.
  return link_c::guarded(message, [&] {
    if (store == nullptr) return link_c::fail(message, LINK_NULL_ARGUMENT, "store is NULL");
    if (key == nullptr && key_length > 0)
      return link_c::fail(message, LINK_NULL_ARGUMENT, "key is NULL with a length");
    if (value == nullptr) return link_c::fail(message, LINK_NULL_ARGUMENT, "value is NULL");
    if (value_length == nullptr)
      return link_c::fail(message, LINK_NULL_ARGUMENT, "value_length is NULL");
    std::expected<std::optional<std::string>, link_store::Error> found =
        store->store.value(link_c::text_view(key, key_length));
    if (!found) return store_failure(message, found.error());
    char* copy = nullptr;
    if (*found) {
      // The copy is made before either output is written, so running out of memory leaves both
      // *value and *value_length untouched.
      copy = link_c::copy_text(**found);
      if (copy == nullptr) return link_c::fail(message, LINK_OUT_OF_MEMORY, "out of memory");
    }
    *value = copy;
    *value_length = *found ? (*found)->size() : 0;
    return link_c::succeed(message);
  });
}

}  // extern "C"
