# The encodings and the pairs between them: the one list from which the
# build makes every module (its source, its export map), the host library's
# built-in names, icvconv's Unicode forms, the C library bridge's directions
# and configuration, the benchmark's pairs and the tests' lists.  Adding an
# encoding is a row here and its own file in encodings/; adding a pair is a
# row here.
#
# icv_encoding(<name>
#   ALIASES <name>...        other names users type for it
#   HEADER <file>            declares its descriptor
#   DESC <symbol>            its exported descriptor; <symbol>_static is the
#                            same as a constant expression
#   [EXPORTS <symbol>...]    further data a module exports for it
#   [TARGET_HEADER <file> TARGET_DESC <symbol> TARGET_OBJECTS <lib>...]
#                            a descriptor of its own for writing it
#   [WRITER <type> READER <type> FORM utf8|utf16|utf32 ORDER little|big|native
#    [MARK]]                 a Unicode form: the writer a bulk run stores
#                            its characters with, the reader a bulk run
#                            towards a code page reads them with, and how
#                            its units look; MARK: a byte-order mark at the
#                            start tells the order (read either way, written
#                            in the machine's order, which ORDER native is)
#   [GCONV <name>]           the C library's name, where the bridge decodes
#                            to it directly
#   PEER_NAMES <C library> <ICU> <Python>)  what the peers call it
#
# icv_pair(<from> <to> [OBJECTS <lib>...]): a module FROM%TO, with objects
# only it needs.

icv_encoding(MS-CP949
  HEADER encodings/MS-CP949.h
  DESC cp949_desc
  EXPORTS uhang_uni_tbl uni_uhang_tbl
  TARGET_HEADER encodings/cp949_reverse.h
  TARGET_DESC cp949_target_desc
  TARGET_OBJECTS icv_cp949_target
  PEER_NAMES CP949 windows-949 cp949)
icv_encoding(WINDOWS-949
  ALIASES CP949 UHC CP-949 MS949 KS_C_5601-1987 ks_c_5601
  HEADER encodings/WINDOWS-949.h
  DESC windows949_desc
  TARGET_HEADER encodings/windows949_target.h
  TARGET_DESC windows949_target_desc
  TARGET_OBJECTS icv_windows949_target
  PEER_NAMES CP949 windows-949 cp949)
icv_encoding(EUC-KR
  HEADER encodings/EUC-KR.h
  DESC euckr_desc
  TARGET_HEADER encodings/euckr_target.h
  TARGET_DESC euckr_target_desc
  TARGET_OBJECTS icv_euckr_target
  PEER_NAMES EUC-KR EUC-KR euc_kr)
icv_encoding(UTF-8
  ALIASES UTF8
  HEADER encodings/UTF-8.h
  DESC utf8_desc
  WRITER utf8_plain_writer READER utf8_plain_reader FORM utf8 ORDER little
  GCONV ISO-10646/UTF8
  PEER_NAMES UTF-8 UTF-8 utf-8)
icv_encoding(UTF-16LE
  HEADER encodings/UTF-16.h
  DESC utf16le_desc
  WRITER utf16_plain_writer<false> READER utf16_plain_reader<false> FORM utf16 ORDER little
  GCONV UTF-16LE
  PEER_NAMES UTF-16LE UTF-16LE utf-16-le)
icv_encoding(UTF-16BE
  HEADER encodings/UTF-16.h
  DESC utf16be_desc
  WRITER utf16_plain_writer<true> READER utf16_plain_reader<true> FORM utf16 ORDER big
  GCONV UTF-16BE
  PEER_NAMES UTF-16BE UTF-16BE utf-16-be)
icv_encoding(UCS-4LE
  ALIASES UTF-32LE UCS4LE
  HEADER encodings/UCS-4.h
  DESC ucs4le_desc
  WRITER ucs4_plain_writer<true> READER ucs4_plain_reader<true> FORM utf32 ORDER little
  PEER_NAMES UCS-4LE UTF-32LE utf-32-le)
icv_encoding(UCS-4BE
  ALIASES UTF-32BE UCS4BE
  HEADER encodings/UCS-4.h
  DESC ucs4be_desc
  WRITER ucs4_plain_writer<false> READER ucs4_plain_reader<false> FORM utf32 ORDER big
  PEER_NAMES UCS-4BE UTF-32BE utf-32-be)
icv_encoding(UTF-16
  HEADER encodings/marked_forms.h
  DESC utf16_desc
  WRITER utf16_marked_writer READER utf16_marked_reader FORM utf16 ORDER native MARK
  PEER_NAMES UTF-16 UTF-16 utf-16)
icv_encoding(UTF-32
  HEADER encodings/marked_forms.h
  DESC utf32_desc
  WRITER utf32_marked_writer READER utf32_marked_reader FORM utf32 ORDER native MARK
  PEER_NAMES UTF-32 UTF-32 utf-32)

icv_pair(MS-CP949 UCS-4LE)
icv_pair(MS-CP949 UTF-8 OBJECTS icv_cp949_utf8)
icv_pair(MS-CP949 UTF-16LE)
icv_pair(MS-CP949 UTF-16BE)
icv_pair(MS-CP949 UCS-4BE)
icv_pair(UCS-4LE MS-CP949)
icv_pair(UCS-4BE MS-CP949)
icv_pair(UTF-8 MS-CP949)
icv_pair(UTF-16LE MS-CP949)
icv_pair(UTF-16BE MS-CP949)
icv_pair(WINDOWS-949 UCS-4LE)
icv_pair(WINDOWS-949 UTF-8 OBJECTS icv_cp949_utf8)
icv_pair(WINDOWS-949 UTF-16LE)
icv_pair(WINDOWS-949 UTF-16BE)
icv_pair(WINDOWS-949 UCS-4BE)
icv_pair(UCS-4LE WINDOWS-949)
icv_pair(UCS-4BE WINDOWS-949)
icv_pair(UTF-8 WINDOWS-949)
icv_pair(UTF-16LE WINDOWS-949)
icv_pair(UTF-16BE WINDOWS-949)
icv_pair(EUC-KR UCS-4LE)
icv_pair(EUC-KR UTF-8 OBJECTS icv_cp949_utf8)
icv_pair(EUC-KR UTF-16LE)
icv_pair(EUC-KR UTF-16BE)
icv_pair(EUC-KR UCS-4BE)
icv_pair(UCS-4LE EUC-KR)
icv_pair(UCS-4BE EUC-KR)
icv_pair(UTF-8 EUC-KR)
icv_pair(UTF-16LE EUC-KR)
icv_pair(UTF-16BE EUC-KR)
icv_pair(MS-CP949 UTF-16)
icv_pair(UTF-16 MS-CP949)
icv_pair(MS-CP949 UTF-32)
icv_pair(UTF-32 MS-CP949)
icv_pair(WINDOWS-949 UTF-16)
icv_pair(UTF-16 WINDOWS-949)
icv_pair(WINDOWS-949 UTF-32)
icv_pair(UTF-32 WINDOWS-949)
icv_pair(EUC-KR UTF-16)
icv_pair(UTF-16 EUC-KR)
icv_pair(EUC-KR UTF-32)
icv_pair(UTF-32 EUC-KR)
# Each code page to itself: validates and copies, for checking files.
icv_pair(MS-CP949 MS-CP949)
icv_pair(WINDOWS-949 WINDOWS-949)
icv_pair(EUC-KR EUC-KR)
# Each Unicode form of a fixed order to itself: validates and copies, for checking files.
icv_pair(UTF-8 UTF-8)
icv_pair(UTF-16LE UTF-16LE)
icv_pair(UTF-16BE UTF-16BE)
icv_pair(UCS-4LE UCS-4LE)
icv_pair(UCS-4BE UCS-4BE)
