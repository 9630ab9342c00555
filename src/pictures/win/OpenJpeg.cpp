/*
 * Fills the OpenJPEG function table from the functions the program is linked against, so on this
 * platform openJpeg always succeeds.
 */
#include "OpenJpeg.h"

namespace pictures {

const outcome::Expected<OpenJpeg, std::string>& openJpeg()
{
    // Built once, on the first call; every caller gets a reference to the same table for the whole
    // run.
    static const outcome::Expected<OpenJpeg, std::string> linked = [] {
        OpenJpeg functions{};
        functions.streamCreate = &opj_stream_create;
        functions.streamDestroy = &opj_stream_destroy;
        functions.streamSetUserData = &opj_stream_set_user_data;
        functions.streamSetUserDataLength = &opj_stream_set_user_data_length;
        functions.streamSetReadFunction = &opj_stream_set_read_function;
        functions.streamSetSkipFunction = &opj_stream_set_skip_function;
        functions.streamSetSeekFunction = &opj_stream_set_seek_function;
        functions.createDecompress = &opj_create_decompress;
        functions.destroyCodec = &opj_destroy_codec;
        functions.setInfoHandler = &opj_set_info_handler;
        functions.setWarningHandler = &opj_set_warning_handler;
        functions.setErrorHandler = &opj_set_error_handler;
        functions.setDefaultDecoderParameters = &opj_set_default_decoder_parameters;
        functions.setupDecoder = &opj_setup_decoder;
        functions.decoderSetStrictMode = &opj_decoder_set_strict_mode;
        functions.readHeader = &opj_read_header;
        functions.decode = &opj_decode;
        functions.endDecompress = &opj_end_decompress;
        functions.imageDestroy = &opj_image_destroy;
        // The table has the same members the runtime loader fills with dlsym, so callers need not
        // know which build they run in.
        return outcome::Expected<OpenJpeg, std::string>(functions);
    }();
    return linked;
}

}  // namespace pictures
