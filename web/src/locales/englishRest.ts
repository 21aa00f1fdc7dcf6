// The English texts the first screen does not use, added to the page's English table when this
// module runs. A page build gives it only those texts; here it adds the whole catalogue again.
import { en } from './en';
import { addRestOfEnglish } from './restOfTexts';

addRestOfEnglish(en);
