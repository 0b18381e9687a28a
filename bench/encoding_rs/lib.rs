//! A C entry point into encoding_rs's encoder for the benchmark: UTF-8 or
//! UTF-16LE to windows-949 (which the WHATWG names EUC-KR), stopping at the
//! first character it cannot write, like the other peers.

use encoding_rs::{Encoder, EncoderResult, EUC_KR};

pub struct Conv {
    enc: Encoder,
}

#[no_mangle]
pub extern "C" fn icv_encrs_open() -> *mut Conv {
    Box::into_raw(Box::new(Conv { enc: EUC_KR.new_encoder() }))
}

/// # Safety
/// `c` comes from icv_encrs_open and is not used afterwards.
#[no_mangle]
pub unsafe extern "C" fn icv_encrs_close(c: *mut Conv) {
    drop(Box::from_raw(c));
}

/// Encodes from `input` (UTF-16LE units when `utf16`, else UTF-8) into
/// `out`; `*read` and `*written` receive the bytes used.  0: the input is
/// used up but for an incomplete character at its end; 1: the output is
/// full; -1: ill-formed input or a character without a code.
///
/// # Safety
/// The pointers name buffers of the lengths given; a UTF-16 input is
/// aligned for u16.
#[no_mangle]
pub unsafe extern "C" fn icv_encrs_encode(
    c: *mut Conv,
    utf16: bool,
    input: *const u8,
    in_len: usize,
    read: *mut usize,
    out: *mut u8,
    out_len: usize,
    written: *mut usize,
    last: bool,
) -> i32 {
    let enc = &mut (*c).enc;
    let dst = std::slice::from_raw_parts_mut(out, out_len);
    let (result, r, w) = if utf16 {
        let src = std::slice::from_raw_parts(input as *const u16, in_len / 2);
        let (res, r, w) = enc.encode_from_utf16_without_replacement(src, dst, last);
        (res, 2 * r, w)
    } else {
        let bytes = std::slice::from_raw_parts(input, in_len);
        let valid = match std::str::from_utf8(bytes) {
            Ok(s) => s,
            Err(e) if e.error_len().is_none() && !last => {
                std::str::from_utf8_unchecked(&bytes[..e.valid_up_to()])
            }
            Err(_) => return -1,
        };
        enc.encode_from_utf8_without_replacement(valid, dst, last)
    };
    *read = r;
    *written = w;
    match result {
        EncoderResult::InputEmpty => 0,
        EncoderResult::OutputFull => 1,
        EncoderResult::Unmappable(_) => -1,
    }
}
