# Sources compiled on their own in a unity build: each defines, in an
# anonymous namespace or as static, a name that another source of its target
# defines too, so the two cannot share one unit. Paths from the source root.
set(VEXA_UNITY_ALONE
  core/VEXACore1.cpp
  disclib/vcd/ISOFormat.cpp
  disclib/vcd/InfoVcd.cpp
  encoder/reader/StreamReader.cpp
  encoder/tests/ReencodeTest.cpp
  encoder/tests/VideoDecoderTest.cpp
  engine/EngineStoryboard.cpp
  engine/VCDWizard.cpp
  gallery/control/Module.cpp
  gallery/control/PropPage.cpp
  gallery/tests/LifetimeTest.cpp
  model/tests/ModelTest.cpp
  model/tests/PropertyBagTest.cpp
  pcpages/CIVEXAPC.cpp
  pcpages/HtmlSlideShow.cpp
  pcpages/tests/PageCheckTest.cpp
  platform/imaging/Gif.cpp
  platform/imaging/tests/ColourTest.cpp
  platform/scsi/SimFolder.cpp
  printing/pdfwriter/tests/GraphicsTest.cpp
  printing/pdfwriter/tests/TextTest.cpp
  tools/vidlathe-cli/tests/HardeningTest.cpp
)

# The property is set in every folder's scope, since a source may belong to
# targets of several folders (a library and the tests or fuzzers that compile
# it again).
set(_vexa_dirs "${PROJECT_SOURCE_DIR}")
set(_vexa_queue "${PROJECT_SOURCE_DIR}")
while(_vexa_queue)
  list(POP_FRONT _vexa_queue _vexa_dir)
  get_property(_vexa_subdirs DIRECTORY "${_vexa_dir}" PROPERTY SUBDIRECTORIES)
  list(APPEND _vexa_dirs ${_vexa_subdirs})
  list(APPEND _vexa_queue ${_vexa_subdirs})
endwhile()
list(TRANSFORM VEXA_UNITY_ALONE PREPEND "${PROJECT_SOURCE_DIR}/")
if(VEXA_UNITY_ALONE)
  set_source_files_properties(${VEXA_UNITY_ALONE} DIRECTORY ${_vexa_dirs} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endif()
