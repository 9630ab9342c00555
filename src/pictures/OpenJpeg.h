// The OpenJPEG functions the JPEG 2000 decoder calls, reached through one
// table on both systems. Linux loads the library the build found when the
// first JPEG 2000 graph comes (every library loaded at start lengthens each
// symbol lookup the dynamic linker makes, and most runs never see such a
// graph); Windows, whose loader binds each import within its own DLL, links it.
#pragma once

#include "outcome/Expected.h"

#include <openjpeg.h>

#include <string>

namespace pictures {

struct OpenJpeg {
    decltype(&opj_stream_create) streamCreate;
    decltype(&opj_stream_destroy) streamDestroy;
    decltype(&opj_stream_set_user_data) streamSetUserData;
    decltype(&opj_stream_set_user_data_length) streamSetUserDataLength;
    decltype(&opj_stream_set_read_function) streamSetReadFunction;
    decltype(&opj_stream_set_skip_function) streamSetSkipFunction;
    decltype(&opj_stream_set_seek_function) streamSetSeekFunction;
    decltype(&opj_create_decompress) createDecompress;
    decltype(&opj_destroy_codec) destroyCodec;
    decltype(&opj_set_info_handler) setInfoHandler;
    decltype(&opj_set_warning_handler) setWarningHandler;
    decltype(&opj_set_error_handler) setErrorHandler;
    decltype(&opj_set_default_decoder_parameters) setDefaultDecoderParameters;
    decltype(&opj_setup_decoder) setupDecoder;
    decltype(&opj_decoder_set_strict_mode) decoderSetStrictMode;
    decltype(&opj_read_header) readHeader;
    decltype(&opj_decode) decode;
    decltype(&opj_end_decompress) endDecompress;
    decltype(&opj_image_destroy) imageDestroy;
};

// The table, or why OpenJPEG cannot be used (the library missing, or not the
// one the program was built with). Made once, safe on any thread.
const outcome::Expected<OpenJpeg, std::string>& openJpeg();

}  // namespace pictures
