# zelmar.exe's icon, from the pixel grid in zelmar-icon.txt: sets ZELMAR_ICON_RESOURCES to the
# resource script's lines for its images (RT_ICON: each a 32-bit bitmap, bottom row first, then its
# transparency mask) and for the icon that holds them (RT_GROUP_ICON), as raw data, so that the
# resource compiler needs no .ico file and the build no image tool. The images are the sizes Windows
# shows: 16 pixels (title bars, lists), 32 (the desktop), 48 (large icons) and 256 (Explorer's extra
# large ones), each scaled from the grid by taking the grid's pixel under each of its own.
set(icon_source ${CMAKE_CURRENT_LIST_DIR}/zelmar-icon.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${icon_source})
file(STRINGS ${icon_source} icon_lines REGEX "^[^#]")
set(icon_rows "")
foreach(line IN LISTS icon_lines)
    if(line MATCHES "^(.) ([0-9a-f]+)$")
        set("icon_colour_${CMAKE_MATCH_1}" ${CMAKE_MATCH_2})
    elseif(line MATCHES "^[^ ]+$")
        string(LENGTH "${line}" width)
        if(NOT width EQUAL 32)
            message(FATAL_ERROR "${icon_source}: the icon is not 32 rows of 32 pixels")
        endif()
        list(APPEND icon_rows "${line}")
    endif()
endforeach()
list(LENGTH icon_rows icon_height)
if(NOT icon_height EQUAL 32)
    message(FATAL_ERROR "${icon_source}: the icon is not 32 rows of 32 pixels")
endif()

set(ZELMAR_ICON_RESOURCES "// zelmar.exe's icon, made from packaging/zelmar-icon.txt.\n")
set(icon_group "")
set(icon_id 0)
foreach(size IN ITEMS 16 32 48 256)
    math(EXPR icon_id "${icon_id} + 1")
    math(EXPR last "${size} - 1")
    # Each row of the mask, a bit a pixel (the first pixel the top bit of the first byte), fills whole
    # 32-bit words; a word's first byte comes first in memory.
    math(EXPR mask_words "(${size} + 31) / 32")
    set(icon_pixels "")
    set(icon_mask "")
    foreach(y RANGE ${last})
        math(EXPR grid_y "(${last} - ${y}) * 32 / ${size}")  # a bitmap is stored from its bottom row up
        if(NOT DEFINED "icon_${size}_pixels_${grid_y}")
            list(GET icon_rows ${grid_y} row)
            set(pixels "   ")
            set(mask "   ")
            set(word 0)
            foreach(x RANGE ${last})
                math(EXPR grid_x "${x} * 32 / ${size}")
                string(SUBSTRING "${row}" ${grid_x} 1 pixel)
                if(NOT DEFINED "icon_colour_${pixel}")
                    message(FATAL_ERROR "${icon_source}: no colour for the pixel \"${pixel}\"")
                endif()
                string(APPEND pixels " 0x${icon_colour_${pixel}}L,")  # B, G, R, A in memory
                if(pixel STREQUAL ".")
                    math(EXPR word "${word} | (1 << (${x} % 32 / 8 * 8 + 7 - ${x} % 8))")
                endif()
                math(EXPR next "${x} + 1")
                math(EXPR in_line "${next} % 8")
                math(EXPR in_word "${next} % 32")
                if(in_line EQUAL 0 OR next EQUAL size)
                    string(APPEND pixels "\n   ")
                endif()
                if(in_word EQUAL 0 OR next EQUAL size)
                    math(EXPR word "${word}" OUTPUT_FORMAT HEXADECIMAL)
                    string(APPEND mask " ${word}L,")
                    set(word 0)
                endif()
            endforeach()
            string(REGEX REPLACE "\n   $" "\n" "icon_${size}_pixels_${grid_y}" "${pixels}")
            set("icon_${size}_mask_${grid_y}" "${mask}\n")
        endif()
        string(APPEND icon_pixels "${icon_${size}_pixels_${grid_y}}")
        string(APPEND icon_mask "${icon_${size}_mask_${grid_y}}")
    endforeach()
    string(REGEX REPLACE ",\n$" "\n" icon_mask "${icon_mask}")
    # The bitmap's header: 40 bytes; its width, and twice its height (image and mask); 1 plane of 32
    # bits, uncompressed, and the bytes of image and mask.
    math(EXPR bitmap_bytes "${size} * ${size} * 4 + ${size} * ${mask_words} * 4")
    math(EXPR height "${size} * 2")
    string(APPEND ZELMAR_ICON_RESOURCES "
${icon_id} 3
BEGIN
    40L, ${size}L, ${height}L, 1, 32, 0L, ${bitmap_bytes}L, 0L, 0L, 0L, 0L,
${icon_pixels}${icon_mask}END
")
    # Its entry in the group: width and height in a byte each (0 for 256), no palette, 1 plane of 32
    # bits, its size with the header, and its id.
    math(EXPR side "${size} % 256")
    math(EXPR sides "${side} * 257" OUTPUT_FORMAT HEXADECIMAL)
    math(EXPR resource_bytes "${bitmap_bytes} + 40")
    string(APPEND icon_group ", ${sides}, 0, 1, 32, ${resource_bytes}L, ${icon_id}")
endforeach()
string(APPEND ZELMAR_ICON_RESOURCES "
1 14
BEGIN
    0, 1, ${icon_id}${icon_group}
END
")
