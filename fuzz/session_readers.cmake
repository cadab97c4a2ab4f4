# Readers of the card session, the program's start and the helpers: the acquisition's
# completion list, the instance record and the launcher's hand-over, what arrives over the
# channel, the helpers' command lines, the GDT polling, the patient page, dates and ages,
# rows of the record and cache databases, the area-card reading, the sample file on a card
# volume, and archives extracted to a folder.
hw_add_fuzz(fuzz_completion_journal SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_completion_journal.cpp LIBS card
            CORPUS completion_journal
            READERS card/src/completion_journal.cpp card/src/acquisition_records.cpp)
hw_add_fuzz(fuzz_instance_handover SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_instance_handover.cpp LIBS os
            CORPUS instance_handover
            READERS platform/os/src/instance_record.cpp platform/os/src/loader_reservation.cpp)
hw_add_fuzz(fuzz_copy_data
            SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_copy_data.cpp ${CMAKE_SOURCE_DIR}/shell/src/ui/frame/copy_data.cpp
            LIBS card os CORPUS copy_data
            READERS shell/src/ui/frame/copy_data.cpp platform/os/src/ipc_channel.cpp
                    card/src/data_interface_manager.cpp platform/os/src/open_files_packet.cpp)
if(TARGET fuzz_copy_data)
  target_include_directories(fuzz_copy_data PRIVATE ${CMAKE_SOURCE_DIR}/shell/include)
endif()
hw_add_fuzz(fuzz_helper_args SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_helper_args.cpp LIBS drophelper launcher
            CORPUS helper_args
            READERS helpers/drophelper/src/drop_helper.cpp helpers/launcher/src/launcher.cpp)
hw_add_fuzz(fuzz_gdt_polling SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_gdt_polling.cpp LIBS card CORPUS gdt_polling
            READERS card/src/data_interface_manager.cpp card/src/gdt_record.cpp)
hw_add_fuzz(fuzz_patient_page SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_patient_page.cpp LIBS card CORPUS patient_page
            READERS card/src/card_start_times.cpp card/src/patient_page_logic.cpp)
hw_add_fuzz(fuzz_record_dates SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_record_dates.cpp LIBS records
            CORPUS record_dates READERS records/src/record_texts.cpp)
hw_add_fuzz(fuzz_record_rows SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_record_rows.cpp LIBS records_db
            CORPUS record_rows
            READERS records/src/db/holter_record_manager.cpp records/src/db/record_db_manager.cpp
                    records/src/db/record_list_reading.cpp records/src/db/data_cache_manager.cpp)
hw_add_fuzz(fuzz_area_reading SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_area_reading.cpp LIBS card
            CORPUS area_reading READERS card/src/acquisition_engine.cpp card/src/acquisition_part_files.cpp)
hw_add_fuzz(fuzz_sample_file SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_sample_file.cpp LIBS card_fuzz_drive card
            CORPUS sample_file READERS card/src/card_file_reader.cpp platform/os/src/fat16_volume.cpp)
hw_add_fuzz(fuzz_archive_folder SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_archive_folder.cpp LIBS records_archive
            CORPUS archive_folder SAN_OPTIONS allocator_may_return_null=1
            READERS records/src/archive/arc_extractor.cpp records/src/archive/arc_extract_callback.cpp
                    platform/arccore/src/in_handler.cpp)
if(TARGET fuzz_archive_folder)
  target_compile_definitions(fuzz_archive_folder PRIVATE HW_ARCHIVE_ENGINE_PATH="$<TARGET_FILE:ZPKArcCore>")
endif()
