# SPDX-License-Identifier: GPL-3.0-or-later
# The Python module's package, python3-clinora: the module from bindings/python in the system's
# Python path. It depends on the Python version it was built for (an extension module is built for
# one), on numpy, and on the udev rule's package; dpkg-shlibdeps adds libusb and FFTW. Included by
# install.cmake when the bindings are built.

# The version of the Python the module was built for: the interpreter the bindings were built with
# (a cache variable, seen from here), asked for its version.
execute_process(COMMAND ${Python_EXECUTABLE} -c "import sys; print(*sys.version_info[:2])"
                OUTPUT_VARIABLE CLINORA_PYTHON_VERSION OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
separate_arguments(CLINORA_PYTHON_VERSION)
list(GET CLINORA_PYTHON_VERSION 0 CLINORA_PYTHON_MAJOR)
list(GET CLINORA_PYTHON_VERSION 1 CLINORA_PYTHON_MINOR)
math(EXPR CLINORA_PYTHON_NEXT_MINOR "${CLINORA_PYTHON_MINOR} + 1")

# A stripped installation also drops the compiler's .comment section from the module, as from the
# programs.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                            \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CLINORA_PYTHON_DIR}/clinora/$<TARGET_FILE_NAME:_clinora>\"
                    COMMAND_ERROR_IS_FATAL ANY)
  endif()" COMPONENT python3-clinora)

set(CPACK_DEBIAN_PYTHON3-CLINORA_PACKAGE_NAME python3-clinora)
set(CPACK_DEBIAN_PYTHON3-CLINORA_DESCRIPTION
  "Python module for the Clinora accelerometer and inclinometer chip\n\
Reads, configures and logs the Clinora from Python scripts and notebooks, on\n\
the parallel port, the USB-to-SPI adapter cards or the built-in simulated chip:\n\
a chip object closed by a with statement, samples as numpy arrays, the datalog\n\
format of the evaluation program, and its noise analysis. Needs no desktop.")
set(CPACK_DEBIAN_PYTHON3-CLINORA_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PYTHON3-CLINORA_PACKAGE_SOURCE ${CLINORA_PACKAGE_NAME})
set(CPACK_DEBIAN_PYTHON3-CLINORA_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PYTHON3-CLINORA_PACKAGE_DEPENDS
    "python3 (>= ${CLINORA_PYTHON_MAJOR}.${CLINORA_PYTHON_MINOR}), python3 (<< ${CLINORA_PYTHON_MAJOR}.${CLINORA_PYTHON_NEXT_MINOR}), python3-numpy, ${CLINORA_UDEV_DEPENDS}")
set(CPACK_DEBIAN_PYTHON3-CLINORA_PACKAGE_CONTROL_EXTRA
    ${CLINORA_PACKAGING}/debian/python3-clinora/postinst ${CLINORA_PACKAGING}/debian/python3-clinora/prerm)
