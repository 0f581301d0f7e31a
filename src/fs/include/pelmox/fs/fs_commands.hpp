#pragma once

#include "pelmox/fs/scoped_files.hpp"
#include "pelmox/router/router.hpp"

namespace pelmox::fs {

// Serves the file-system commands over `files`, which must outlive the router's calls; each
// refuses a path outside the file scope with "forbidden path: " + the path:
//   plugin:fs|write_file  raw file bytes; header `path` = URI-encoded absolute path, optional
//                         header `options` = URI-encoded JSON {append, create, createNew}
//   plugin:fs|open        {path, options: {write, append, truncate, create, createNew}} -> file id
//   plugin:fs|write       raw bytes; header `rid` = file id -> bytes written
//   plugin:fs|mkdir       {path, options: {recursive}}
// Of these the router answers only those it serves (the page itself calls write_file alone);
// the others are left out, as if no plugin offered them.
void serve_fs_commands(router::Router& router, ScopedFiles& files);

}  // namespace pelmox::fs
