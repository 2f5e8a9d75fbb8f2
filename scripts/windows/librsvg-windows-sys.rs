// Stand-in for the windows-sys 0.36 crate in librsvg's vendored crates, whose sources Debian's
// +dfsg tarball leaves out. parking_lot_core is its only user on Windows; these are the
// declarations it takes from kernel32, with the types windows-sys 0.36 gives them. The rest of the
// vendored manifest (features, the windows_* import-library crates) stays as it is, so
// Cargo.lock is unchanged; the functions bind to mingw-w64's own kernel32 import library.
#![no_std]
#![allow(non_camel_case_types, non_snake_case, clippy::upper_case_acronyms)]

pub mod Win32 {
    pub mod Foundation {
        pub type BOOL = i32;
        pub type BOOLEAN = u8;
        pub type HANDLE = isize;
        pub type NTSTATUS = i32;
        pub type WIN32_ERROR = u32;
        pub type HINSTANCE = isize;
        pub type FARPROC = Option<unsafe extern "system" fn() -> isize>;
        pub const STATUS_SUCCESS: NTSTATUS = 0;
        pub const STATUS_TIMEOUT: NTSTATUS = 0x102;
        pub const ERROR_TIMEOUT: WIN32_ERROR = 1460;
        #[link(name = "kernel32")]
        extern "system" {
            pub fn CloseHandle(hobject: HANDLE) -> BOOL;
            pub fn GetLastError() -> WIN32_ERROR;
        }
    }
    pub mod System {
        pub mod LibraryLoader {
            use super::super::Foundation::{FARPROC, HINSTANCE};
            #[link(name = "kernel32")]
            extern "system" {
                pub fn GetModuleHandleA(lpmodulename: *const u8) -> HINSTANCE;
                pub fn GetProcAddress(hmodule: HINSTANCE, lpprocname: *const u8) -> FARPROC;
            }
        }
        pub mod SystemServices {
            pub const GENERIC_READ: u32 = 0x8000_0000;
            pub const GENERIC_WRITE: u32 = 0x4000_0000;
        }
        pub mod WindowsProgramming {
            pub const INFINITE: u32 = 0xFFFF_FFFF;
        }
    }
}
