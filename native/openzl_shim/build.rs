// Copies OpenZL's public headers to FENWA_OPENZL_INCLUDE_DIR (set by CMake) so the bridge can use them.
use std::path::{Path, PathBuf};

fn copy_tree(from: &Path, to: &Path) {
    std::fs::create_dir_all(to).unwrap();
    for entry in std::fs::read_dir(from).unwrap() {
        let entry = entry.unwrap();
        let target = to.join(entry.file_name());
        if entry.file_type().unwrap().is_dir() {
            copy_tree(&entry.path(), &target);
        } else {
            std::fs::copy(entry.path(), &target).unwrap();
        }
    }
}

fn main() {
    println!("cargo:rerun-if-env-changed=FENWA_OPENZL_INCLUDE_DIR");
    let include = PathBuf::from(std::env::var("DEP_OPENZL_INCLUDE").expect("openzl-sys gives its include folder"));
    if let Ok(out) = std::env::var("FENWA_OPENZL_INCLUDE_DIR") {
        copy_tree(&include, Path::new(&out));
    }
}
