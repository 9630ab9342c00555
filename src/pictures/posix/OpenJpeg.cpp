/*
 * Loads OpenJPEG at run time with dlopen and fills the OpenJpeg table of function pointers by name
 * with dlsym. openJpeg keeps the first result, either the table or the error text, in a
 * function-local static. The library is therefore opened at most once, and a failure is logged
 * once and never retried.
 */
#include "OpenJpeg.h"

#include "PicturesLog.h"

#include <dlfcn.h>

#include <type_traits>

namespace pictures {

namespace {

outcome::Expected<OpenJpeg, std::string> openLibrary()
{
    const std::string library = BROVANTA_OPENJPEG_LIBRARY;
    // Its symbols stay local: nothing else looks them up.
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // dlerror can return null, hence the fallback reason.
        const char* why = dlerror();
        return outcome::Unexpected("OpenJPEG (" + library + ") cannot be loaded: " + (why ? why : "no reason given"));
    }
    std::string missing;
    const auto bind = [&](auto& function, const char* name) {
        // decltype of the reference parameter is a reference to the member pointer; removing the
        // reference gives the pointer type that dlsym's result is cast to.
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(handle, name));
        // Only the first absent symbol is named; the later binds still run.
        if (!function && missing.empty())
            missing = name;
    };
    OpenJpeg functions{};
    bind(functions.streamCreate, "opj_stream_create");
    bind(functions.streamDestroy, "opj_stream_destroy");
    bind(functions.streamSetUserData, "opj_stream_set_user_data");
    bind(functions.streamSetUserDataLength, "opj_stream_set_user_data_length");
    bind(functions.streamSetReadFunction, "opj_stream_set_read_function");
    bind(functions.streamSetSkipFunction, "opj_stream_set_skip_function");
    bind(functions.streamSetSeekFunction, "opj_stream_set_seek_function");
    bind(functions.createDecompress, "opj_create_decompress");
    bind(functions.destroyCodec, "opj_destroy_codec");
    bind(functions.setInfoHandler, "opj_set_info_handler");
    bind(functions.setWarningHandler, "opj_set_warning_handler");
    bind(functions.setErrorHandler, "opj_set_error_handler");
    bind(functions.setDefaultDecoderParameters, "opj_set_default_decoder_parameters");
    bind(functions.setupDecoder, "opj_setup_decoder");
    bind(functions.decoderSetStrictMode, "opj_decoder_set_strict_mode");
    bind(functions.readHeader, "opj_read_header");
    bind(functions.decode, "opj_decode");
    bind(functions.endDecompress, "opj_end_decompress");
    bind(functions.imageDestroy, "opj_image_destroy");
    if (!missing.empty()) {
        // A library that lacks any symbol is released before the error is returned.
        dlclose(handle);
        return outcome::Unexpected("OpenJPEG (" + library + ") has no " + missing);
    }
    return functions;  // the library stays loaded for the rest of the run
}

// Every JPEG 2000 graph will fail the same way: said once, as the user will
// see the graphs fail.
outcome::Expected<OpenJpeg, std::string> load()
{
    outcome::Expected<OpenJpeg, std::string> opened = openLibrary();
    if (!opened)
        qCWarning(picturesLog) << opened.error().c_str();
    else
        qCDebug(picturesLog) << "OpenJPEG loaded:" << BROVANTA_OPENJPEG_LIBRARY;
    return opened;
}

}  // namespace

const outcome::Expected<OpenJpeg, std::string>& openJpeg()
{
    // Concurrent first callers wait for this one initialisation, by the language's rule for
    // function-local statics.
    static const outcome::Expected<OpenJpeg, std::string> loaded = load();
    return loaded;
}

}  // namespace pictures
