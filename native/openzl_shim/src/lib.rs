//! Links OpenZL (and its zstd and lz4 parts) into this static archive. The C symbols are
//! used by fenwa_bridge; nothing here is called from Rust.

extern crate openzl_sys;

#[doc(hidden)]
pub use openzl_sys::ZL_CCtx_create as _keep_openzl_linked;
